// Stand-in until the data stream module lands: no stream module is made, so a device
// opens without a stream. LXGevDataStream.cpp takes the place of this file and defines
// both functions.
#include "LXGevDevice.h"
#include "LXGevStreamSource.h"

std::unique_ptr<LXGenTLModuleBase> LXGevCreateDataStream(LXGevStreamSource& /*source*/, uint32_t /*index*/,
                                                         LXGenTLModuleBase* /*device*/)
{
    return nullptr;
}

GenTL::GC_ERROR LXGevOpenDataStream(LXGenTLModuleBase& /*stream*/)
{
    return GenTL::GC_ERR_NOT_AVAILABLE;
}
