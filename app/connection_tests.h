#pragma once
// The settings window's background jobs: the ERP database test, the groupware server test
// and the refresh of the server's group list. Each locks the window's main panel while it
// runs (with the wait overlay and "&Abbrechen" after a second) and gets a copy of the values
// it needs: job threads never touch a widget. Results come back on the user interface
// thread; messages go through the window's message handler.

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/group_page.h"
#include "common/vyn_simplethread.h"
#include "rpc/vyn_rpcclientmanager.h"
#include "sync/settings.h"
#include "ui/vyn_messagedlg.h"
#include "ui/wait_overlay.h"

namespace adrelon::app {

// Shows a message: heading, text (plain), kind, with an OK button.
using MessageHandler = std::function<void(const std::string& title, const std::string& text, ui::MessageKind kind)>;

struct ConnectionTestContext {
    common::TVynSimpleThreadManager* Jobs = nullptr;
    rpc::TVynRpcClientManager* Clients = nullptr;
    const void* Owner = nullptr;    // the settings window: closing waits for its jobs
    QWidget* LockControl = nullptr; // the main panel
    std::string InstanceId;         // in front of the login name
    std::string TransferFolder;     // the client manager's files
    MessageHandler ShowMessage;
    std::chrono::milliseconds OverlayDelay = ui::PanelLock::kOverlayDelay;
};

class ConnectionTests {
public:
    explicit ConnectionTests(ConnectionTestContext context);

    // The ERP test (a plain job: it needs no server client): connects with database, counts
    // the customers, and says whether it worked.
    void TestDatabase(const erp::ErpConnectionSettings& database);

    // Hands the server settings to the client manager: clients cancelled, connections
    // reset (raises while clients are lent), the settings applied.
    void ConfigureClientManager(const sync::ServerSettings& server);
    // The server test: ConfigureClientManager, then "RpcInfo.GetServerInfo" on a lent client.
    void TestServer(const sync::ServerSettings& server);

    // Fetches the group list on a lent client (the client manager as configured) and hands
    // it to done(success, groups) on the user interface thread; an error is shown after
    // done. Returns false without starting when a refresh still runs (also a cancelled one
    // whose thread has not ended).
    bool RefreshGroups(std::function<void(bool success, const std::vector<GroupEntry>& groups)> done);
    bool RefreshRunning() const;

    // The overlay of the job that locks the panel now, if shown.
    ui::WaitOverlay* Overlay() const;

private:
    std::shared_ptr<ui::PanelLock> NewLock();
    // Error message of an operation: first line, line break, second line with the message.
    void ShowError(const std::string& title, const std::string& line1, const std::string& line2,
                   std::exception_ptr error) const;

    ConnectionTestContext context_;
    std::weak_ptr<common::TVynSimpleThread> refresh_;
    std::weak_ptr<ui::PanelLock> lock_;
};

} // namespace adrelon::app
