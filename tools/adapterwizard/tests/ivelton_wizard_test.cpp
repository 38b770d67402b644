// The wizard and its selector page with an injected machine, on the offscreen platform.
#include "FakeSystem.h"
#include "Ivelton.h"
#include "NetworkAdapterSelectorPage.h"
#include "adapterlist/adapterlist.h"
#include "qttest/SlotsByName.h"

#include <QAbstractButton>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>

using namespace ivelton;
namespace fs = std::filesystem;
using Page = ivelton::NetworkAdapterSelectorPage;

namespace {

// Binary mode keeps the line ends as they are on disk, so tests can compare exact bytes. A file
// that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The folders have to be made first, since init() removes the one that holds the list. The stream
// is a temporary, so it is closed, and the text written out, by the end of the statement.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

struct Message {
    QString title, text;
};

// Makes every write beyond one byte fail with EFBIG while it lives; works for root too.
class FileSizeLimit {
public:
    FileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // By default SIGXFSZ ends the process. It has to be ignored before the limit drops, so
        // that a write past the limit returns an error to its caller instead.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = m_old;
        // Only the soft limit is lowered. The hard limit keeps its value, which lets the
        // destructor raise the soft one again without special rights. The limit counts for the
        // whole process, so the object should live only around the step under test.
        tiny.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // Restored after the limit, in the reverse order of the constructor, so the old handler
        // never meets the tiny limit.
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
};

// Layouts and repaints the last step posted are done before a picture is taken.
void settle() { QCoreApplication::sendPostedEvents(); }

}  // namespace

// Drives the real wizard through its buttons and lists, and judges it by the list rows, the
// messages and the bytes of the saved file. One object runs all tests, so anything kept in a
// member must be set afresh in init(). The usual path is put() for a saved list, changes to
// m_machine, openSelector(), select() with button clicks, then finish().
class WizardTest : public QObject {
    Q_OBJECT

private:
    // One directory for the whole run; init() clears the list's folder inside it between tests.
    QTemporaryDir m_dir;
    fs::path m_list;
    std::optional<fake::ScopedEnv> m_env;
    fake::Machine m_machine;
    QList<Message> m_messages;
    std::unique_ptr<Ivelton> m_wizard;

    // Messages from the wizard are collected in m_messages, where tests can count and read them.
    // The callback holds this object's address. Tests set installed, openError and gate before
    // they call this, while adapters behind m_machine.system may also change later, as
    // savedLinksRoundTrip does.
    WizardServices services() {
        return {m_machine.context(), [this](const QString& t, const QString& x) { m_messages.append({t, x}); }};
    }

    // The cast is unchecked and relies on the selector being page 1, and m_wizard must already
    // exist.
    Page* page() { return static_cast<Page*>(m_wizard->page(1)); }
    QListView* list(const char* name) { return page()->findChild<QListView*>(name); }
    QPushButton* button(const char* name) { return page()->findChild<QPushButton*>(name); }
    QStringList rows(const char* name) {
        QStringList out;
        const QAbstractItemModel* model = list(name)->model();
        for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, 0).data().toString();
        return out;
    }
    // Selects the rows whose text starts with each prefix, in this order.
    void select(const char* name, const QStringList& prefixes) {
        QListView* view = list(name);
        view->selectionModel()->clearSelection();
        for (const QString& prefix : prefixes) {
            const QModelIndexList hits =
                view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, prefix, 1, Qt::MatchStartsWith);
            QVERIFY2(!hits.isEmpty(), qPrintable(prefix));
            view->selectionModel()->select(hits.first(), QItemSelectionModel::Select);
        }
    }
    // Creates the wizard, shows it and goes to the selector page, whose search has ended.
    void openSelector() {
        m_wizard = std::make_unique<Ivelton>(nullptr, services());
        m_wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_wizard.get()));
        // The spy is connected before next() enters the page and starts the search. wait() then
        // runs the event loop until the rows are listed, for five seconds at most, so callers may
        // read the lists at once.
        QSignalSpy listed(page(), &Page::searchResultsListed);
        m_wizard->next();
        QCOMPARE(m_wizard->currentId(), 1);
        QVERIFY(listed.wait(5000));
    }
    // Expects the selector page to be current. The real Finish button is clicked, so the test
    // takes the same way as a user.
    void finish() {
        m_wizard->next();
        QCOMPARE(m_wizard->currentId(), 2);
        m_wizard->button(QWizard::FinishButton)->click();
    }

private slots:
    // Qt Test calls this before each test function, and again for each data row. It leaves no
    // saved list, a new machine and no messages.
    void init() {
        m_list = fs::path(m_dir.path().toStdString()) / "Marlo2" / "kithara_config.txt";
        // Removing the whole folder also clears what unreadableListIsReported leaves behind: a
        // directory with the list's own name.
        fs::remove_all(m_list.parent_path());
        // Points the adapter list library at the temporary file, for the wizard as well as for
        // readFile() in the tests.
        m_env.emplace(brindle::adapterlist::kFileEnv, m_list.string());
        m_machine = fake::Machine();
        m_messages.clear();
    }
    // Runs after failed tests too. The wizard goes first, while the environment still names the
    // temporary file.
    void cleanup() {
        m_wizard.reset();
        m_env.reset();
    }

    void pagesAndOrder() {
        // The wizard is not shown here, so no page is entered and only what its construction set
        // up is checked.
        m_wizard = std::make_unique<Ivelton>(nullptr, services());
        QCOMPARE(m_wizard->pageIds(), QList<int>({0, 1, 2}));
        QCOMPARE(m_wizard->startId(), 0);
        QCOMPARE(m_wizard->wizardStyle(), QWizard::ModernStyle);
        QCOMPARE(m_wizard->page(0)->title(), QString("Introduction"));
        QCOMPARE(m_wizard->page(2)->title(), QString("Setup Complete"));
        QCOMPARE(m_wizard->page(0)->nextId(), 1);
        QCOMPARE(m_wizard->page(1)->nextId(), 2);
        QVERIFY(!m_wizard->page(0)->pixmap(QWizard::LogoPixmap).isNull());
        QCOMPARE(m_wizard->page(0)->pixmap(QWizard::LogoPixmap).size(), QSize(171, 65));
    }

    // The available list leaves out the port the system itself uses (eth0).
    void listsAdaptersWithPciLocation() {
        openSelector();
        // usb0 has no PCI location, so its row is the bare name without slot and port.
        QCOMPARE(rows("availableAdaptersList"),
                 QStringList({"eth1. PCI Slot: 3, Port: 0", "eth2. PCI Slot: 3, Port: 1", "eth3. PCI Slot: 4, Port: 0",
                              "eth4. PCI Slot: 4, Port: 1", "usb0"}));
        QVERIFY(rows("singleLinkList").isEmpty());
        QVERIFY(rows("dualLinkList").isEmpty());
        // isHidden() asks whether the frame itself was hidden, whatever the state of its parents.
        QVERIFY(page()->findChild<QFrame*>("loading_frame")->isHidden());
        QVERIFY(m_messages.isEmpty());
    }

    void buttonsFollowTheSelection() {
        openSelector();
        struct Case {
            QStringList selected;
            bool single, dual;
        } cases[] = {
            {{}, false, false},
            {{"eth1"}, true, false},
            {{"eth1", "eth2"}, false, true},
            {{"eth1", "eth2", "eth3"}, false, false},
        };
        // One row allows a single link and exactly two allow a dual link; none or three allow
        // neither.
        for (const Case& c : cases) {
            select("availableAdaptersList", c.selected);
            QCOMPARE(button("createSingleLink")->isEnabled(), c.single);
            QCOMPARE(button("createDualLink")->isEnabled(), c.dual);
        }
        QVERIFY(!button("removeSingleLink")->isEnabled());
        select("availableAdaptersList", {"eth1"});
        button("createSingleLink")->click();
        select("singleLinkList", {"eth1"});
        QVERIFY(button("removeSingleLink")->isEnabled());
    }

    // Single and dual selections end up in the file exactly, single links first.
    void selectionsWriteTheFile_data() {
        QTest::addColumn<QList<QStringList>>("links");  // one name: single link, two: dual link
        QTest::addColumn<QString>("file");
        // Even without links the file holds its closing empty line.
        QTest::newRow("none") << QList<QStringList>() << "\n";
        QTest::newRow("single") << QList<QStringList>({{"eth3"}}) << "NET#3\n\n";
        QTest::newRow("dual in selection order") << QList<QStringList>({{"eth2", "eth1"}}) << "NET#2;NET#1\n\n";
        // Single links keep the order of their clicks and dual links follow them. Here eth4 with
        // eth3 is made first, then usb0 and eth1, and the file reads NET#5, NET#1, NET#4;NET#3.
        QTest::newRow("both, dual made first")
            << QList<QStringList>({{"eth4", "eth3"}, {"usb0"}, {"eth1"}}) << "NET#5\nNET#1\nNET#4;NET#3\n\n";
        QTest::newRow("dual with an adapter without location")
            << QList<QStringList>({{"usb0", "eth2"}}) << "NET#5;NET#2\n\n";
    }
    void selectionsWriteTheFile() {
        QFETCH(QList<QStringList>, links);
        QFETCH(QString, file);
        put(m_list, "OLD\n\n");  // a saved link that is given up
        openSelector();
        // The machine has no adapter called OLD, so the row shows the saved name alone, without a
        // location.
        QCOMPARE(rows("singleLinkList"), QStringList({"OLD"}));
        button("clearSingleLink")->click();
        // Five adapters were found, and OLD joins them once its link is cleared. It is not linked
        // again, so it must not turn up in the written file.
        QCOMPARE(rows("availableAdaptersList").size(), 6);
        for (const QStringList& link : links) {
            select("availableAdaptersList", link);
            button(link.size() == 1 ? "createSingleLink" : "createDualLink")->click();
        }
        QVERIFY(m_messages.isEmpty());
        finish();
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(m_wizard->result(), int(QDialog::Accepted));
        QCOMPARE(QString::fromStdString(slurp(m_list)), file);

        // The shared reader gives back the same links, in the order they were written.
        const auto read = brindle::adapterlist::readFile();
        QCOMPARE(QString::fromStdString(read.error), QString());
        // Built in two passes, single links and then dual links, to match the order in the file
        // rather than the order of the clicks.
        QList<QStringList> expected;
        for (const QStringList& link : links)
            if (link.size() == 1) expected.append(link);
        for (const QStringList& link : links)
            if (link.size() == 2) expected.append(link);
        // at() throws for a name that is not in this map, so a data row that uses another adapter
        // needs an entry here.
        const std::map<QString, QString> nameOf{
            {"eth1", "NET#1"}, {"eth2", "NET#2"}, {"eth3", "NET#3"}, {"eth4", "NET#4"}, {"usb0", "NET#5"}};
        QList<QStringList> got;
        // In the row "none" the file is just an empty line and the expected list is empty, so the
        // closing line must not come back as an entry.
        for (const auto& entry : brindle::adapterlist::savedEntries(read.lines)) {
            QStringList l;
            for (const std::string& n : entry) l << QString::fromStdString(n);
            got.append(l);
        }
        for (QStringList& link : expected)
            for (QString& n : link) n = nameOf.at(n);
        QCOMPARE(got, expected);
        // Both ways of splitting a line must agree on every line that was written; empty lines are
        // left out.
        for (const auto& line : read.lines)
            if (!line.empty())
                QCOMPARE(brindle::adapterlist::producerPieces(line), brindle::adapterlist::namePieces(line));
    }

    void dualLinkAcrossCardsIsRefused() {
        openSelector();
        const QStringList before = rows("availableAdaptersList");
        // eth2 sits in slot 3 and eth3 in slot 4. The refusal must change nothing: one message,
        // the same rows, and both adapters still selected.
        select("availableAdaptersList", {"eth2", "eth3"});
        button("createDualLink")->click();
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].title, QString("Dual link connection made with different network adapters"));
        QCOMPARE(rows("availableAdaptersList"), before);
        QVERIFY(rows("dualLinkList").isEmpty());
        QCOMPARE(list("availableAdaptersList")->selectionModel()->selectedIndexes().size(), 2);
    }

    void removingAndClearingGiveAdaptersBack() {
        openSelector();
        select("availableAdaptersList", {"eth2", "eth1"});
        button("createDualLink")->click();
        QCOMPARE(rows("dualLinkList"), QStringList({"eth2. PCI Slot: 3, Port: 1 + eth1. PCI Slot: 3, Port: 0"}));
        // The row of a dual link begins with its first adapter, so "eth2" finds the pair.
        select("dualLinkList", {"eth2"});
        button("removeDualLink")->click();
        // Returned adapters go to the end in the order they had in the link. eth3, eth4 and usb0
        // stayed in rows 0 to 2, so the pair starts at row 3.
        QCOMPARE(rows("availableAdaptersList").mid(3),
                 QStringList({"eth2. PCI Slot: 3, Port: 1", "eth1. PCI Slot: 3, Port: 0"}));

        select("availableAdaptersList", {"eth3"});
        button("createSingleLink")->click();
        select("availableAdaptersList", {"usb0"});
        button("createSingleLink")->click();
        select("availableAdaptersList", {"eth4"});
        button("createSingleLink")->click();
        select("singleLinkList", {"usb0"});
        button("removeSingleLink")->click();
        // Taking out the middle link leaves the other two in their order.
        QCOMPARE(rows("singleLinkList"), QStringList({"eth3. PCI Slot: 4, Port: 0", "eth4. PCI Slot: 4, Port: 1"}));
        button("clearSingleLink")->click();
        QVERIFY(rows("singleLinkList").isEmpty());
        QCOMPARE(rows("availableAdaptersList").size(), 5);

        select("availableAdaptersList", {"eth3", "eth4"});
        button("createDualLink")->click();
        select("availableAdaptersList", {"eth1", "eth2"});
        button("createDualLink")->click();
        button("clearDualLink")->click();
        // Only usb0 was left when both pairs were linked, so it is row 0. Clearing then appends
        // the links one after the other, eth3 and eth4 before eth1 and eth2.
        QCOMPARE(rows("availableAdaptersList").mid(1),
                 QStringList({"eth3. PCI Slot: 4, Port: 0", "eth4. PCI Slot: 4, Port: 1", "eth1. PCI Slot: 3, Port: 0",
                              "eth2. PCI Slot: 3, Port: 1"}));
        // The device name, which is what the file stores, has to survive the moves between the
        // lists along with the visible text.
        QCOMPARE(list("availableAdaptersList")->model()->index(1, 0).data(Page::DeviceNameRole).toString(),
                 QString("NET#3"));
    }

    // Saved links come back; the adapters in them are not offered again; Finish
    // without changes writes the same file.
    // setupUi connects "on_..." slots by name beside makeConnections: one click, one call.
    void handlersAreNotConnectedByName() {
        QCOMPARE(brindle::qttest::slotsConnectedByName(Page::staticMetaObject), QStringList());
    }

    void savedLinksRoundTrip() {
        put(m_list, "NET#3\nNET#1;NET#2\n\n");
        openSelector();
        QCOMPARE(rows("singleLinkList"), QStringList({"eth3. PCI Slot: 4, Port: 0"}));
        QCOMPARE(rows("dualLinkList"), QStringList({"eth1. PCI Slot: 3, Port: 0 + eth2. PCI Slot: 3, Port: 1"}));
        QCOMPARE(rows("availableAdaptersList"), QStringList({"eth4. PCI Slot: 4, Port: 1", "usb0"}));

        // Icons: eth1 is up (green), eth2 down (red), the rest unknown to the system (white).
        const auto icon = [&](const char* name, int row) {
            return list(name)->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(32).toImage();
        };
        const QImage green = QIcon(":/green.xpm").pixmap(32).toImage();
        const QImage red = QIcon(":/red.xpm").pixmap(32).toImage();
        const QImage white = QIcon(":/white.xpm").pixmap(32).toImage();
        // If the icon resources failed to load, the images would all be equal and the colour
        // checks below would prove nothing.
        QVERIFY(green != red && red != white);
        QCOMPARE(icon("singleLinkList", 0), white);
        // One adapter that is down is enough to make a dual link red; it turns green once eth2 is
        // up as well.
        QCOMPARE(icon("dualLinkList", 0), red);
        m_machine.system->adapters[3].up = true;  // eth2 comes up
        select("availableAdaptersList", {"eth4"});
        button("createSingleLink")->click();  // icons are refreshed on every move
        QCOMPARE(icon("dualLinkList", 0), green);
        // Undoes the extra link, so that the file must come out exactly as it went in.
        select("singleLinkList", {"eth4"});
        button("removeSingleLink")->click();

        finish();
        QCOMPARE(QString::fromStdString(slurp(m_list)), QString("NET#3\nNET#1;NET#2\n\n"));
    }

    void goingBackRebuildsTheLists() {
        put(m_list, "NET#3\n\n");
        openSelector();
        select("availableAdaptersList", {"eth4"});
        button("createSingleLink")->click();
        m_wizard->next();
        // Made after the first search has ended, so it waits for the one that going back starts.
        QSignalSpy listed(page(), &Page::searchResultsListed);
        m_wizard->back();
        QVERIFY(listed.wait(5000));
        // The lists are built from the file again, so the link on eth4, never finished, is gone.
        // That leaves eth1, eth2, eth4 and usb0 available.
        QCOMPARE(rows("singleLinkList"), QStringList({"eth3. PCI Slot: 4, Port: 0"}));
        QCOMPARE(rows("availableAdaptersList").size(), 4);
    }

    // The write fails: the error is shown, the old list stays, the wizard stays
    // open with the links, and a second Finish writes them.
    void failedWriteKeepsTheOldFile() {
        const std::string old = "NET#3\n\n";
        put(m_list, old);
        openSelector();
        select("availableAdaptersList", {"eth1", "eth2"});
        button("createDualLink")->click();
        m_wizard->next();
        {
            // Lives only for this click. The second Finish below has to run without the limit.
            FileSizeLimit full;
            m_wizard->button(QWizard::FinishButton)->click();
        }
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].title, QString("Adapter list not saved"));
        QVERIFY2(m_messages[0].text.contains(QString::fromStdString(m_list.string())), qPrintable(m_messages[0].text));
        QVERIFY(m_messages[0].text.contains("cannot write the temporary file"));
        QCOMPARE(slurp(m_list), old);
        // Hidden files are listed too, so a temporary file left behind would show up next to the
        // list.
        QCOMPARE(QDir(QString::fromStdString(m_list.parent_path().string())).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"kithara_config.txt"}));
        QVERIFY(m_wizard->isVisible());
        QCOMPARE(m_wizard->currentId(), 2);

        // No link is made again before this click, so the page must have kept them through the
        // failure.
        m_wizard->button(QWizard::FinishButton)->click();
        QCOMPARE(m_wizard->result(), int(QDialog::Accepted));
        QCOMPARE(slurp(m_list), std::string("NET#3\nNET#1;NET#2\n\n"));
    }

    void cancelLeavesTheFile() {
        put(m_list, "NET#3\n\n");
        openSelector();
        // The clearing changes only the lists on the page; the file is written on Finish, so
        // Cancel leaves NET#3 in it.
        button("clearSingleLink")->click();
        m_wizard->next();
        m_wizard->button(QWizard::CancelButton)->click();
        QCOMPARE(m_wizard->result(), int(QDialog::Rejected));
        QCOMPARE(slurp(m_list), std::string("NET#3\n\n"));
    }

    void searchErrorIsShownAndSavedLinksStay() {
        put(m_list, "NET#3\n\n");
        m_machine.openError = "Unable to open the driver!";
        openSelector();
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].title, QString("Kithara Search Error"));
        QCOMPARE(m_messages[0].text, QString("[ERROR]: Unable to open the driver!"));
        // With the search failed there is no location for the saved link, so its row is the stored
        // name and not "eth3. PCI Slot: 4, Port: 0".
        QCOMPARE(rows("singleLinkList"), QStringList({"NET#3"}));
    }

    // The loading line shows exactly while the search runs, and showing the
    // page again meanwhile does not start a second search.
    void oneSearchAtATime() {
        // Opened on every way out, so that a failed check cannot leave the search waiting.
        struct Gate {
            std::promise<void> promise;
            bool open = false;
            // A promise may be set only once, and a second set_value() would throw. exchange()
            // lets the first call through, so the destructor can call this again after the test
            // has done so.
            void release() {
                if (!std::exchange(open, true)) promise.set_value();
            }
            ~Gate() { release(); }
        } gate;
        // Holds the search until the gate opens, which gives the test time to look at the page
        // while the search runs.
        m_machine.gate = gate.promise.get_future().share();
        m_wizard = std::make_unique<Ivelton>(nullptr, services());
        m_wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_wizard.get()));
        QSignalSpy listed(page(), &Page::searchResultsListed);
        m_wizard->next();
        QFrame* loading = page()->findChild<QFrame*>("loading_frame");
        QVERIFY(page()->isSearchRunning());
        QVERIFY(!loading->isHidden());
        // Leaves the page and enters it again with the gate still closed, so the first search
        // cannot have ended.
        m_wizard->back();
        m_wizard->next();
        // The search's thread may not have begun yet on a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(m_machine.searches->load(), 1, 5000);
        gate.release();
        QVERIFY(listed.wait(5000));
        QVERIFY(loading->isHidden());
        QCOMPARE(rows("availableAdaptersList").size(), 5);
        // The page was entered twice, yet one search ran and the results were listed once.
        QCOMPARE(listed.size(), 1);
        QCOMPARE(m_machine.searches->load(), 1);
    }

    // Without the kit an unreadable adapter list still gets its error shown.
    void unreadableListIsReported() {
        // A directory in place of the file makes reading fail for root too, which taking away read
        // permission would not.
        fs::create_directories(m_list);
        m_machine.installed = false;
        openSelector();
        QCOMPARE(m_messages.size(), 1);
        // Both problems arrive in a single message: the absent kit first, the unreadable list
        // after it.
        QVERIFY(m_messages[0].text.startsWith("Kithara not found. Please install the Kithara drivers."));
        QVERIFY2(m_messages[0].text.contains("Cannot read the adapter list"), qPrintable(m_messages[0].text));
    }

    // Without the kit, without a saved list and without system adapters the
    // page only says why.
    void systemQueryFailure_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("memory") << 1 << "Unable to allocate the memory";
        QTest::newRow("no adapters") << 2 << "Unable to find the Network-Adapters";
        QTest::newRow("other") << 99 << "Unknown Error:0";
    }
    void systemQueryFailure() {
        QFETCH(int, code);
        QFETCH(QString, text);
        m_machine.installed = false;
        m_machine.system->code = code;
        m_wizard = std::make_unique<Ivelton>(nullptr, services());
        m_wizard->show();
        m_wizard->next();
        // No search starts in this case, so there is no signal to wait for and the page is checked
        // right after next().
        QVERIFY(!page()->isSearchRunning());
        QVERIFY(page()->findChild<QWidget*>("contents")->isHidden());
        QVERIFY(page()->findChild<QLabel*>("errorText")->text().contains(text));
    }

    // Renders each page to a PNG for a look by eye when IVELTON_SCREENSHOT_DIR is set.
    void screenshots() {
        const QString dir = qEnvironmentVariable("IVELTON_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("IVELTON_SCREENSHOT_DIR not set");
        put(m_list, "NET#3\nNET#1;NET#2\n\n");
        m_machine.system->adapters.push_back({"eth3", true, true, 10'000'000'000});  // so every icon colour shows
        m_wizard = std::make_unique<Ivelton>(nullptr, services());
        m_wizard->resize(640, 720);
        m_wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_wizard.get()));
        settle();
        QVERIFY(m_wizard->grab().save(dir + "/page0_introduction.png"));
        QSignalSpy listed(page(), &Page::searchResultsListed);
        m_wizard->next();
        // Taken straight after next(), ahead of the wait for the results, to catch the loading
        // line.
        QVERIFY(m_wizard->grab().save(dir + "/page1_loading.png"));
        QVERIFY(listed.wait(5000));
        select("availableAdaptersList", {"eth4"});
        settle();
        QVERIFY(m_wizard->grab().save(dir + "/page1_selector.png"));
        m_wizard->next();
        settle();
        QVERIFY(m_wizard->grab().save(dir + "/page2_conclusion.png"));
        m_wizard->reject();

        m_machine.installed = false;
        m_machine.system->code = 2;
        // The page with only the error text needs all three conditions, so the list saved for the
        // earlier pictures has to go.
        fs::remove(m_list);
        m_wizard = std::make_unique<Ivelton>(nullptr, services());
        m_wizard->resize(640, 720);
        m_wizard->show();
        m_wizard->next();
        settle();
        QVERIFY(m_wizard->grab().save(dir + "/page1_no_adapters.png"));
    }
};

// Supplies main() with a QApplication, which widgets need. The include below brings in the
// meta-object code, because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(WizardTest)
#include "ivelton_wizard_test.moc"
