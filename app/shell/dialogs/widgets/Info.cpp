/*
 * Fills the About box once, at construction, from the version text, build data and system
 * information. Both constructors end in the same setup, and the logo is painted at run time. Later
 * changes to the application icon or the date do not reach an open box.
 */
#include "dialogs/Info.h"

#include <QApplication>
#include <QDate>
#include <QPainter>
#include <QPixmap>
#include <QSysInfo>

#include "dialogs/ObjectNames.h"
#include "dialogs/Version.h"
#include "ui_Info.h"

namespace {

// The product logo, drawn rather than shipped as a picture.
QPixmap productLogo() {
    QPixmap logo(171, 65);
    // A new pixmap has undefined contents, so it is cleared before anything is painted.
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x4e, 0x79));
    painter.drawRoundedRect(QRectF(2, 8, 48, 48), 8, 8);
    painter.setBrush(QColor(0xf2, 0xa9, 0x00));
    // Three bars 11 pixels apart, with a margin of 10 to the square on each side.
    painter.drawRect(QRectF(12, 18, 28, 6));
    painter.drawRect(QRectF(12, 29, 28, 6));
    painter.drawRect(QRectF(12, 40, 28, 6));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(QColor(0x1f, 0x4e, 0x79));
    // The text area starts at 56 and is 115 wide, so it ends at the logo's right edge, 171.
    painter.drawText(QRectF(56, 8, 115, 28), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Brindlemar"));
    font.setBold(false);
    font.setPixelSize(13);
    // The painter keeps its own copy of the font, so each change has to be set again.
    painter.setFont(font);
    painter.drawText(QRectF(56, 34, 115, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Marlo Tool"));
    return logo;
}

}  // namespace

// Delegates, so the form is set up in one place.
Info::Info(QWidget* parent) : Info(parent, brindle::dialogs::readVersion()) {}

Info::Info(QWidget* parent, const QString& version) : QDialog(parent), m_ui(std::make_unique<Ui::Info>()) {
    namespace names = brindle::dialogs::names;
    // Creates the labels and the button that the lines below use.
    m_ui->setupUi(this);
    connectActions();
    setWindowTitle(names::kInfoTitle);
    setWindowIcon(QApplication::windowIcon());
    m_ui->label->setPixmap(productLogo());

    m_ui->versionLabel->setText(tr("Version: %1").arg(version));
    m_ui->buildLabel->setText(tr("Build Date: %1").arg(brindle::dialogs::buildDate()));
    m_ui->l_build_id->setText(tr("Build ID: %1").arg(brindle::dialogs::buildId()));
    m_ui->kversionLabel->setText(QSysInfo::kernelVersion());
    m_ui->osnameLabel->setText(QSysInfo::prettyProductName());
    m_ui->label_8->setText(
        QStringLiteral("Qt %1\n%2").arg(QString::fromLatin1(qVersion()), names::kInfoLibraryVersion));
    m_ui->label_2->setText(tr("Copyright \u00a9 %1 Brindlemar. All rights reserved.").arg(QDate::currentDate().year()));
}

Info::~Info() = default;

void Info::connectActions() { connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::reject); }
