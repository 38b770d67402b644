// Binds one editor widget of a page to one camera feature: sets the editor up from the
// feature (range, step, value, tooltip), keeps it enabled or visible by the feature's
// availability, shows an optional info icon beside it and leaves the writing of the
// operator's input to the concrete view. Camera errors are logged, never thrown to the page.
#pragma once

#include <functional>
#include <vector>

#include <QString>

class FeatureManager;
class InfoIcon;
class QWidget;

class FeatureView {
public:
    // A feature the manager does not know hides the editor and the related widgets at once.
    FeatureView(QWidget* editor, FeatureManager& manager, const QString& featureName,
                const std::vector<QWidget*>& related, bool readOnly, bool hideWhenUnavailable);
    FeatureView(const FeatureView&) = delete;
    FeatureView& operator=(const FeatureView&) = delete;

    QWidget* editor() const { return m_editor; }
    const QString& featureName() const { return m_featureName; }

    // Consulted by initialize: false disables the editor.
    void setEnableCondition(std::function<bool()> condition);
    void setDisabled(bool disabled);
    void setEnabled(bool enabled);

    // The first text wraps the editor with an info icon; the editor must sit in its
    // parent widget's layout then.
    void setInfoText(const QString& text);
    void setUnavailableInfoText(const QString& text);
    void showInfoIcon();
    // Hides the icon when forced or when there is no info text.
    void hideInfoIcon(bool force);
    InfoIcon* infoIcon() const { return m_infoIcon; }

    // The info text while the feature exists and is available, else the unavailable one.
    QString currentInfoText();
    bool isFeatureAvailable();
    void updateToolTip();
    void updateEnabledState();

    // Enabled state, then tooltip and editor set-up while the feature is available.
    virtual void initialize();
    // What pages call whenever the feature may have changed.
    virtual void update();

protected:
    // Views are deleted as their own class, never through this base.
    ~FeatureView() = default;

    virtual void setupEditor() = 0;
    virtual void updateValue() = 0;
    void createInfoIcon();

    QWidget* m_editor;
    FeatureManager& m_manager;
    QString m_featureName;
    bool m_readOnly;
    QString m_infoText;
    QString m_unavailableInfoText;
    std::function<bool()> m_enableCondition;
    std::vector<QWidget*> m_related;
    bool m_hideWhenUnavailable;
    InfoIcon* m_infoIcon = nullptr;  // owned by Qt through its container
};
