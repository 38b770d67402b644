// The GenTL wrapper in one include.
#pragma once

#include "vyx/gentl/BaseModule.h"
#include "vyx/gentl/DataStream.h"
#include "vyx/gentl/EntryPoints.h"
#include "vyx/gentl/FeatureList.h"
#include "vyx/gentl/GenTLException.h"
#include "vyx/gentl/GenTLProducer.h"
#include "vyx/gentl/Modules.h"
#include "vyx/gentl/Port.h"
#include "vyx/gentl/Utils.h"
