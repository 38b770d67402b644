// The five C exports: dispatch by generation, argument checks, and no
// exception ever leaves the library.
#include "core.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

using namespace quillfen;

namespace {

// The exports call this before they dispatch, so whatever is neither General nor Tolm afterwards
// must be Kirt.
bool knownGeneration(int32_t g) {
    return g == QUILLFEN_GENERATION_GENERAL || g == QUILLFEN_GENERATION_TOLM || g == QUILLFEN_GENERATION_KIRT;
}

// Runs an export's body and turns exceptions into result codes. The bad_alloc handler has to stand
// before the catch-all to keep its own code. Since the function is noexcept, an exception that got
// past the handlers would end the process.
template <typename F>
int32_t guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return QUILLFEN_NO_MEMORY;
    } catch (...) {
        return QUILLFEN_BAD_ARGUMENT;
    }
}

}  // namespace

// The result counts 16-bit words, not bytes, and is -1 for a negative width or a count beyond 32
// bits.
extern "C" QUILLFEN_API int32_t getRequiredBufferSize(int32_t generation, int32_t width) {
    return requiredBufferWords(generation, width);
}

// Needs params->outputBuffer, unlike the download and file exports. An unknown generation is
// reported before a missing image or buffer, so a call with both faults gets
// QUILLFEN_UNKNOWN_GENERATION.
extern "C" QUILLFEN_API int32_t createReferenceData(quillfenReferenceParameters* params, const quillfenImage* image,
                                                    const char* dumpFolder, uint8_t correction) {
    return guarded([&]() -> int32_t {
        if (params == nullptr) return QUILLFEN_BAD_ARGUMENT;
        if (!knownGeneration(params->generation)) return QUILLFEN_UNKNOWN_GENERATION;
        if (image == nullptr || params->outputBuffer == nullptr) return QUILLFEN_BAD_ARGUMENT;
        Build b;
        switch (params->generation) {
            case QUILLFEN_GENERATION_GENERAL:
                b = buildGeneral(*params, *image, dumpFolder);
                if (b.result != QUILLFEN_BUILT) return b.result;
                break;
            case QUILLFEN_GENERATION_TOLM:
                b = buildTolm(*params, *image, dumpFolder);
                if (b.result != QUILLFEN_BUILT) return b.result;
                break;
            // Kirt, whose success code is QUILLFEN_OK; the two cases above succeed with
            // QUILLFEN_BUILT. The return at the end passes on whichever applies, so callers must
            // accept both.
            default:
                b = buildInterleavedKirt(*params, *image, correction != 0);
                if (b.result != QUILLFEN_OK) return b.result;
                break;
        }
        // Failed builds have returned by now, so just a complete one is committed.
        commit(*params, b);
        return b.result;
    });
}

// The set goes to destination, and a null destination merely skips the copy. Kirt sets are made
// without correction here, because this export has no parameter for it.
extern "C" QUILLFEN_API int32_t createReferenceDataForDownload(quillfenReferenceParameters* params,
                                                               const quillfenImage* image, void* destination,
                                                               const char* dumpFolder) {
    return guarded([&]() -> int32_t {
        if (params == nullptr) return QUILLFEN_BAD_ARGUMENT;
        if (!knownGeneration(params->generation)) return QUILLFEN_UNKNOWN_GENERATION;
        if (image == nullptr) return QUILLFEN_BAD_ARGUMENT;
        if (params->generation == QUILLFEN_GENERATION_KIRT) {
            return writeKirtSet(*params, *image, std::string(), destination, false);
        }
        return writeSdSet(params->generation, *params, *image, dumpFolder, nullptr, destination);
    });
}

// Without a file path, Kirt falls back to the default reference file, while General and Tolm build
// and commit but write no file. The correction flag has an effect for Kirt alone.
extern "C" QUILLFEN_API int32_t createReferenceFile(quillfenReferenceParameters* params, const quillfenImage* image,
                                                    const char* filePath, const char* dumpFolder, uint8_t correction) {
    return guarded([&]() -> int32_t {
        if (params == nullptr) return QUILLFEN_BAD_ARGUMENT;
        if (!knownGeneration(params->generation)) return QUILLFEN_UNKNOWN_GENERATION;
        if (image == nullptr) return QUILLFEN_BAD_ARGUMENT;
        if (params->generation != QUILLFEN_GENERATION_KIRT) {
            return writeSdSet(params->generation, *params, *image, dumpFolder, filePath, nullptr);
        }
        std::string path;
        if (filePath != nullptr && filePath[0] != '\0') {
            path = filePath;
        } else {
            const auto fallback = defaultReferenceFile();
            if (!fallback) return QUILLFEN_FILE_ERROR;
            path = *fallback;
            // An error here is not reported on the spot. If the folder is still missing, opening
            // the temporary file in writeFileAtomically fails and the caller gets
            // QUILLFEN_FILE_ERROR.
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        }
        return writeKirtSet(*params, *image, path, nullptr, correction != 0);
    });
}

// Hands the caller a table allocated with malloc through params->outputBuffer, so it must be
// released with free, not delete.
extern "C" QUILLFEN_API int32_t createRefStaticTarget(quillfenReferenceParameters* params, const quillfenImage* image) {
    return guarded([&]() -> int32_t {
        if (params == nullptr) return QUILLFEN_BAD_ARGUMENT;
        if (params->generation != QUILLFEN_GENERATION_GENERAL) return QUILLFEN_UNKNOWN_GENERATION;
        if (image == nullptr) return QUILLFEN_BAD_ARGUMENT;
        prnu_profile_t profile;
        // The order matters: fitAll works on what measure stored, and table reads what fitAll
        // computed. An image without a colour profile leaves all of them empty, and the call still
        // returns QUILLFEN_BUILT with an empty table.
        profile.measure(*image);
        profile.fitAll(params->fitDegree);
        const std::vector<uint16_t> words = profile.table();
        const size_t bytes = words.size() * sizeof(uint16_t);
        // malloc(0) may return null, so an empty table asks for one byte; null then means out of
        // memory and nothing else.
        auto* table = static_cast<uint16_t*>(std::malloc(bytes > 0 ? bytes : 1));
        if (table == nullptr) return QUILLFEN_NO_MEMORY;
        if (bytes > 0) std::memcpy(table, words.data(), bytes);
        params->outputBuffer = table;
        return QUILLFEN_BUILT;
    });
}
