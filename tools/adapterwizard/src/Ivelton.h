#pragma once
#include "Services.h"

#include <QWizard>
#include <QWizardPage>

namespace ivelton {

class NetworkAdapterSelectorPage;

class IntroductionPage : public QWizardPage {
public:
    explicit IntroductionPage(QWidget* parent);
    int nextId() const override { return 1; }
};

class ConclusionPage : public QWizardPage {
public:
    explicit ConclusionPage(QWidget* parent);
};

class Ivelton : public QWizard {
    Q_OBJECT
public:
    explicit Ivelton(QWidget* parent, WizardServices services = WizardServices::builtIn());

    // Writes the adapter list from the fields "SingleLink" and "DualLink" and
    // closes the wizard; when the list cannot be written the error is shown,
    // the old file stays as it was and the wizard stays open.
    void accept() override;

private:
    WizardServices m_services;
};

}  // namespace ivelton
