// The result display of a calculation and the upload of its matrix.
#include <stdexcept>

#include <QTableWidget>

#include "colour/dialog/CalibrationResults.h"
#include "colour/dialog/ColvixCalcDialog.h"
#include "model/qt/CameraQt.h"
#include "widgets/WaitDialog.h"

#include "RecipeKeys.h"

namespace Marlo {

namespace {

// Six significant digits, with an exponent for very small or large values: 0.5 gives "0.5" and
// 0.000012 gives "1.2e-05".
QString number(float value) { return QString::number(static_cast<double>(value), 'g', 6); }

}  // namespace

// Closes the wait dialog first, so an exception from a later step cannot leave it open. The steps
// run in sequence, so one that throws also skips those after it: a size mismatch in fillErrorTable
// leaves the corrected image, the statistics and the matrix table as they were.
void ColvixCalcDialog::onArtefactReady() {
    m_waitDialog->close();
    showDetectedPatches();
    tabWidget->setCurrentWidget(tab_patch);
    fillErrorTable();
    showCorrectedImage();
    showStatistics();
    fillCcmTable();
}

void ColvixCalcDialog::showDetectedPatches() {
    cv::Mat image = getSourceImage();
    if (image.empty()) return;
    const auto patches = m_calc.getRoiArtefact(recipeText(recipe::kRoi));
    const auto errors = m_calc.getMatrixArtefact(recipeText(recipe::kError));
    brindle::colour::drawPatches(image, patches.polygons, errors.values);
    showImageInView(gb_patchesView, image);
}

void ColvixCalcDialog::fillErrorTable() {
    // The order here fixes the order of the column blocks and has to match the header labels set
    // below.
    const ColvixCalc::MatrixArtefact artefacts[] = {
        m_calc.getMatrixArtefact(recipeText(recipe::kSourceLab)),
        m_calc.getMatrixArtefact(recipeText(recipe::kTargetLab)),
        m_calc.getMatrixArtefact(recipeText(recipe::kError)),
    };
    const std::size_t rows = artefacts[0].values.size();
    int columns = 0;
    for (const auto& artefact : artefacts) {
        // A table row joins the same row index of all three artefacts, so their row counts must
        // agree; the check runs before the old table is cleared.
        if (artefact.values.size() != rows) throw std::runtime_error("Artefact size missmatch");
        columns += static_cast<int>(artefact.columnLabels.size());
    }
    // Clearing drops the headers as well as the cells, so the labels have to be set again
    // afterwards.
    table_error->clear();
    table_error->setRowCount(static_cast<int>(rows));
    table_error->setColumnCount(columns);
    table_error->setHorizontalHeaderLabels({"src L", "src a", "src b", "target L", "target a", "target b", "deltaE"});
    // First column of the current artefact's block. Widths of 3, 3 and 1 put the blocks at columns
    // 0, 3 and 6.
    int offset = 0;
    for (const auto& artefact : artefacts) {
        // The test for zero rows keeps front() from being called on an empty container.
        const int width = rows == 0 ? 0 : static_cast<int>(artefact.values.front().size());
        for (std::size_t r = 0; r < rows; ++r) {
            const auto& row = artefact.values[r];
            // The block width comes from the artefact's first row. A longer row is cut there
            // instead of running into the next block, and a shorter one leaves its last cells
            // empty.
            for (int c = 0; c < width && c < static_cast<int>(row.size()); ++c)
                table_error->setItem(static_cast<int>(r), offset + c, new QTableWidgetItem(number(row[c])));
        }
        offset += width;
    }
}

void ColvixCalcDialog::showCorrectedImage() {
    // Goes through the same rounding as in fillCcmTable, so the picture is corrected with the
    // values the matrix table lists.
    const auto ccm = brindle::colour::roundDownToHundredths(m_calc.getMatrixArtefact(recipeText(recipe::kCcm)).values);
    // The row count is tested first, which makes the indexing in the remaining conditions valid.
    if (ccm.size() != 3 || ccm[0].size() != 3 || ccm[1].size() != 3 || ccm[2].size() != 3)
        throw std::runtime_error("Invalid ccm!");
    cv::Mat image = getSourceImage();
    brindle::colour::applyCcm(image, ccm);
    showImageInView(gb_imageViewCCM, image);
}

void ColvixCalcDialog::showStatistics() {
    const auto stats = brindle::colour::errorStatistics(m_calc.getMatrixArtefact(recipeText(recipe::kError)).values);
    l_mindE->setText(QStringLiteral("Min dE: ") + number(stats.min));
    l_meandE->setText(QStringLiteral("Mean dE: ") + number(stats.mean));
    l_maxdE->setText(QStringLiteral("Max dE: ") + number(stats.max));
    if (brindle::colour::meanErrorTooHigh(stats.mean))
        m_services.message(this, QMessageBox::Warning, tr("Warning"),
                           tr("The mean value of errors are higher than %1.").arg(brindle::colour::kMeanErrorLimit));
}

void ColvixCalcDialog::fillCcmTable() {
    const auto ccm = brindle::colour::roundDownToHundredths(m_calc.getMatrixArtefact(recipeText(recipe::kCcm)).values);
    table_ccm->clear();
    // The first row decides the column count; at() throws std::out_of_range for an empty matrix,
    // where operator[] would be undefined.
    table_ccm->setColumnCount(static_cast<int>(ccm.at(0).size()));
    table_ccm->setRowCount(static_cast<int>(ccm.size()));
    for (std::size_t r = 0; r < ccm.size(); ++r) {
        for (std::size_t c = 0; c < ccm[r].size(); ++c) {
            // Two fixed decimals match the rounding to hundredths, so 1.5 appears as "1.50".
            table_ccm->setItem(static_cast<int>(r), static_cast<int>(c),
                               new QTableWidgetItem(QString::number(static_cast<double>(ccm[r][c]), 'f', 2)));
        }
    }
}

void ColvixCalcDialog::sendToCamera() {
    const auto ccm =
        brindle::colour::roundDownToHundredths(m_calc.getMatrixArtefact(recipe::kUploadedMatrixName).values);
    std::vector<float> gains;
    // Flattens row by row: in a 3x3 matrix, row r and column c land at index 3 * r + c, so row 1,
    // column 2 becomes element 5.
    for (const auto& row : ccm) gains.insert(gains.end(), row.begin(), row.end());
    if (gains.size() != 9) throw std::runtime_error("Invalid ccm!");
    // Without a device the handle passed is 0. If the write throws, the success message below is
    // not reached.
    brindle::colour::writeColourTransformation(m_device ? m_device->module()->nativeHandle() : 0, gains);
    m_services.message(this, QMessageBox::Information, tr("Info"),
                       tr("color transformation values have been updated."));
}

}  // namespace Marlo
