// Flat-field (DSNU offset / PRNU shading) reference data from a calibration
// image: to a file, into the camera, or applied to the image for a preview.
#pragma once

#include <cstdint>
#include <string>

#include <quillfen/quillfen.h>

#include "vyx/vyx.h"

namespace VYX {

// Bits per sample of a PFNC code (8 for every format not listed).
std::uint32_t calibrationBitsPerSample(std::uint32_t pixelFormat);

// $HOME (empty when unset).
std::string homeFolder();
// <home>/reference_file.dsnu (type 1) or .prnu (type 2); empty otherwise.
std::string referenceFilePath(std::uint32_t referenceType);

class ShadingReference {
public:
    ShadingReference(std::uint32_t referenceType, std::uint32_t lutIndex, std::uint32_t imageSource, vyxHandle device,
                     const vyxCalibrationParameters& params)
        : m_type(referenceType), m_lut(lutIndex), m_source(imageSource), m_device(device), m_params(params) {}

    // Corrects the copy of the shading parameters to the image.
    void validateCalibParams(const vyxImageInfo& info);
    vyxErr saveRefFileToLocalPc(const std::string& path, const vyxNewBufferEventData& image);
    vyxErr generateShadingAndActivateToCamera(const vyxNewBufferEventData& image);
    vyxErr generateReferenceImage(const vyxNewBufferEventData& image, std::uint32_t* outImage,
                                  std::uint32_t* inOutMaximum);

    const vyxCalibrationParameters& parameters() const { return m_params; }

private:
    vyxErr uploadReferenceData(const std::string& path, const std::string& cameraFile);
    // Fills the generator's records; false for an image the generator cannot take.
    bool fillRecords(const vyxNewBufferEventData& image, bool forPreview, quillfenReferenceParameters& p,
                     quillfenImage& img);

    std::uint32_t m_type;
    std::uint32_t m_lut;
    std::uint32_t m_source;
    vyxHandle m_device;
    vyxCalibrationParameters m_params;
};

}  // namespace VYX
