#include "Ivelton.h"

#include "NetworkAdapterSelectorPage.h"
#include "adapterlist/adapterlist.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace ivelton {

namespace {

std::vector<std::string> toUtf8(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

}  // namespace

IntroductionPage::IntroductionPage(QWidget* parent) : QWizardPage(parent) {
    setTitle(QCoreApplication::translate("QWizardPage", "Introduction"));
    setSubTitle(
        QStringLiteral("This wizard will register the selected network adapter(s) in the Kithara device list, "
                       "as it is necessary for the Kithara discovery process."));
    setPixmap(QWizard::LogoPixmap, QPixmap(QStringLiteral(":/brindlemar.png")));
    auto* label =
        new QLabel(QStringLiteral("Please follow the wizard only if Kithara producer is to be used subsequently.") +
                       QStringLiteral("\n\nOr it can be skipped/cancelled now and started later separately "
                                      "from Marlo and Windows startmenu if necessary.") +
                       QStringLiteral("\n\nBy using this wizard, please switch on the device(camera) and "
                                      "connect it with network adapters.") +
                       QStringLiteral("\n\nIf network adapters of Kithara were changed, please reset the "
                                      "adapter driver and rerun this wizard."),
                   this);
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

ConclusionPage::ConclusionPage(QWidget* parent) : QWizardPage(parent) {
    setTitle(QCoreApplication::translate("QWizardPage", "Setup Complete"));
    setSubTitle(QStringLiteral("The Kithara configuration is completed."));
    setPixmap(QWizard::LogoPixmap, QPixmap(QStringLiteral(":/brindlemar.png")));
}

Ivelton::Ivelton(QWidget* parent, WizardServices services) : QWizard(parent), m_services(std::move(services)) {
    setWizardStyle(QWizard::ModernStyle);
    setPage(0, new IntroductionPage(this));
    setPage(1, new NetworkAdapterSelectorPage(this, m_services));
    setPage(2, new ConclusionPage(this));
    setStartId(0);
}

void Ivelton::accept() {
    const QStringList single = field(QStringLiteral("SingleLink")).toStringList();
    const QStringList dual = field(QStringLiteral("DualLink")).toStringList();
    try {
        const std::string content = brindle::adapterlist::format(toUtf8(single), toUtf8(dual));
        brindle::adapterlist::writeFile(adapterListFilePath(), content);
    } catch (const std::exception& e) {
        m_services.critical(
            QStringLiteral("Adapter list not saved"),
            QString::fromUtf8(e.what()) + QStringLiteral("\n\nThe previous adapter list is unchanged."));
        return;
    }
    QWizard::accept();
}

}  // namespace ivelton
