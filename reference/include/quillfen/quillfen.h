/* quillfen: flat-field reference data (DSNU offset and PRNU shading sets)
 * computed from calibration images of line-scan cameras.
 *
 * Pure computation: no state, no threads, no camera. Every call is complete
 * in itself and may run on any thread, as long as two calls at the same time
 * do not share a parameter record (the builders write into it).
 */
#ifndef QUILLFEN_QUILLFEN_H
#define QUILLFEN_QUILLFEN_H

#include <stdint.h>

#if defined(QUILLFEN_BUILDING)
#define QUILLFEN_API __attribute__((visibility("default")))
#else
#define QUILLFEN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Camera generations. */
#define QUILLFEN_GENERATION_GENERAL 0
#define QUILLFEN_GENERATION_TOLM 10
#define QUILLFEN_GENERATION_KIRT 11

/* Kinds of reference. Non-zero kinds count as shading for General and Tolm. */
#define QUILLFEN_KIND_OFFSET 0  /* BREF, dark image */
#define QUILLFEN_KIND_SHADING 1 /* SHC, uniformly lit image */

/* Results. General and Tolm builds return QUILLFEN_BUILT, Kirt builds
 * QUILLFEN_OK; everything else is a failure and leaves no output behind
 * (no words in the caller's buffers, no file). */
#define QUILLFEN_OK 0
#define QUILLFEN_BUILT 1
#define QUILLFEN_BAD_SAMPLE_LAYOUT 2 /* interleaved Kirt: layout not 0..3 */
#define QUILLFEN_BAD_KIND 3          /* interleaved Kirt: kind not 0 or 1 */
#define QUILLFEN_FILE_ERROR 4        /* the output file cannot be written */
#define QUILLFEN_UNKNOWN_GENERATION (-1)
#define QUILLFEN_BAD_SET_LAYOUT (-102) /* Kirt data set: layout not 0..2 */
#define QUILLFEN_BAD_SET_NUMBER (-104) /* Kirt data set: number not 1..4 */
#define QUILLFEN_BAD_ARGUMENT \
    (-105) /* null record or pixels, width < 1,
                                          first line < 0, line count < 1,
                                          missing output buffer */
#define QUILLFEN_LAYOUT_TOO_LARGE \
    (-106) /* the segment layout needs more words
                                            than getRequiredBufferSize gives, or
                                            more than the set format can carry */
#define QUILLFEN_BAD_EXTRAPOLATION \
    (-107) /* an extrapolation window lies outside
                                             the line or has no slope divisor */
#define QUILLFEN_NO_MEMORY (-108)

/* Parameter record. The caller owns it; the Tolm and Kirt builders rewrite
 * the segment table and the valid pixel range. */
typedef struct quillfenReferenceParameters {
    int32_t generation;
    int32_t dataSetNumber;
    int32_t kind;
    int32_t firstLine;
    int32_t lineCount;
    int32_t targetRed;
    int32_t targetGreen;
    int32_t targetBlue;
    int32_t targetInfrared;
    uint16_t* outputBuffer;
    int32_t firstValidPixel;
    int32_t lastValidPixel;
    int32_t singlePlaneId;
    uint8_t segmentEnabled[4];
    uint32_t segmentStart[4];
    uint32_t segmentWidth[4];
    int32_t reserved;
    int32_t fitDegree;
    int32_t leftExtrapolationOff;
    int32_t rightExtrapolationOff;
    int32_t leftEdge;
    int32_t rightEdge;
    int32_t extrapolationWidth;
    uint8_t reservedFlag;
} quillfenReferenceParameters;

/* Image record. The caller owns it and the pixel memory. Samples of more than
 * 8 bits take two bytes, low byte first. */
typedef struct quillfenImage {
    const uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t sampleLayout; /* 0 mono, 1 RGB, 2 RGB + infrared */
    int32_t linePitch;    /* bytes from one line start to the next */
    int32_t bitsPerSample;
} quillfenImage;

/* Size in 16-bit words that a generation's output can take:
 * below 10: 3w + 20; 10: 3w + 20; 11: 8w + 78; above 11: w + 20, where w is
 * the width, capped at 99999 from generation 10 on. -1 for a negative width
 * or a size beyond 32 bits. A Tolm SD set can need one word more than this. */
QUILLFEN_API int32_t getRequiredBufferSize(int32_t generation, int32_t width);

/* Builds the data words into params->outputBuffer (required).
 * dumpFolder (or null) replaces the default folder of the General and Tolm
 * diagnostic dumps; it must end with '/'. correction switches on the
 * trimmed-mean column correction of the Kirt generation. */
QUILLFEN_API int32_t createReferenceData(quillfenReferenceParameters* params, const quillfenImage* image,
                                         const char* dumpFolder, uint8_t correction);

/* Builds a complete data set (header included) into destination, or builds
 * and discards it when destination is null. */
QUILLFEN_API int32_t createReferenceDataForDownload(quillfenReferenceParameters* params, const quillfenImage* image,
                                                    void* destination, const char* dumpFolder);

/* Writes the data set to filePath. General and Tolm write no file for a null
 * or empty path. Kirt writes a null or empty path to the default reference
 * file: the text value "referenceFile" under HKCU\SOFTWARE\Brindlemar\quillfen
 * in the settings store (platform/os registry store) when set, else
 * ${XDG_DATA_HOME:-$HOME/.local/share}/Brindlemar/reference.dat. The file is
 * replaced only when the whole set was written. */
QUILLFEN_API int32_t createReferenceFile(quillfenReferenceParameters* params, const quillfenImage* image,
                                         const char* filePath, const char* dumpFolder, uint8_t correction);

/* Static-target table of generation 0: three words per pixel in a buffer
 * allocated with malloc() whose address replaces params->outputBuffer; the
 * caller releases it with free(). The table has no words for an image with
 * fewer than three bytes per pixel. */
QUILLFEN_API int32_t createRefStaticTarget(quillfenReferenceParameters* params, const quillfenImage* image);

#ifdef __cplusplus
}
#endif

#endif
