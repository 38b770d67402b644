/*
 * Fills a help frame with a fixed text on the color transformation, led by the application's icon
 * when there is one.
 */
#include "dialogs/help.h"

#include <QApplication>
#include <QTextDocument>
#include <QUrl>

#include "dialogs/ObjectNames.h"
#include "ui_help.h"

namespace {
constexpr const char* kDocumentCode = "MT-CTC-01";
// Only a key: the document finds the pixmap stored under this URL, so nothing is fetched.
constexpr const char* kIconResource = "tallowmere://application-icon";
}  // namespace

help::help(QWidget* parent) : QFrame(parent), m_ui(std::make_unique<Ui::help>()) {
    m_ui->setupUi(this);
    setWindowTitle(QString::fromLatin1(brindle::dialogs::names::kHelpTitlePrefix) + kDocumentCode);

    const QIcon icon = QApplication::windowIcon();
    QString iconTag;
    // With no window icon the tag stays empty and the text starts at the heading.
    if (!icon.isNull()) {
        // Registered before the HTML goes in, under the same URL as the tag's src, so the image
        // resolves when the text is laid out.
        m_ui->helpTextEdit->document()->addResource(QTextDocument::ImageResource, QUrl(kIconResource),
                                                    icon.pixmap(32, 32));
        iconTag = QStringLiteral("<img src=\"%1\" width=\"32\" height=\"32\"> ").arg(kIconResource);
    }
    m_ui->helpTextEdit->insertHtml(
        iconTag +
        "<b>Color Transformation Control</b>"
        "<p>The Color Transformation is a linear operation taking as input a triplet of Components (C0, C1, C2) "
        "for a color pixel (Typicaly: R_in, G_in, B_in representing a RGB color pixel). This triplet is first "
        "multiplied by a 3x3 matrix and then added to an offset triplet.</p>"
        "<p>The equation is given by:</p>");
}

help::~help() = default;
