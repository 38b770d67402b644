// The extension of a page plug-in: one class for the whole family, driven by one
// PageExtensionRow. A plug-in derives from it only to carry its metadata:
//
//   class ExposureExtension : public PageExtension {
//       Q_OBJECT
//       Q_PLUGIN_METADATA(IID "com.nrv.Plugin.ExposureExtension/1.0")
//       Q_INTERFACES(ViewerExtensionInterface)
//   public:
//       ExposureExtension() : PageExtension(exposureRow()) {}
//   };
//
// One extension object serves the hosts of all cameras; it keeps each page with the
// host it was made for, so unloading one camera deletes that camera's pages only.
#pragma once

#include <vector>

#include <QPointer>
#include <QWidget>

#include "plugin_api/PlugInHostInterface2.h"
#include "plugin_api/ViewerExtensionInterface.h"
#include "plugin_base/PageExtensionRow.h"

class PageExtension : public ViewerExtensionInterface {
public:
    explicit PageExtension(PageExtensionRow row);
    ~PageExtension() override;

    bool initialize(PlugInHostBaseInterface* host) override;
    bool unload(PlugInHostBaseInterface* host) override;

    // The pages still alive that were made for host.
    std::vector<QWidget*> pagesOf(const PlugInHostBaseInterface* host) const;

protected:
    struct HostPage {
        PlugInHostBaseInterface* host;
        QPointer<QWidget> page;  // the group's tab widget may have deleted it already
    };

    PlugInHostInterface2* m_host = nullptr;
    std::vector<HostPage> m_widgets;

private:
    bool addPage(PlugInHostBaseInterface* host, PlugInHostInterface2& host2, QWidget*& made);
    void deletePage(QWidget* page);

    PageExtensionRow m_row;
};
