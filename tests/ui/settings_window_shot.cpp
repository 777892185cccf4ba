// Shows the settings window for a screenshot: the language file given (empty: the built-in
// German), the page given (0 to 3; "overlay": a server test that never ends, with its wait
// overlay; "reset": the question before the reset), settings with sample values pointing at
// a groupware server on 127.0.0.1 and the RPCP port given (the group tree comes from it).
// The optional look: "large" (fonts at 150 %), "dark" (a dark desktop palette with "Kein
// Theme"). Prints "WINDOW <id>" of the window to shoot once it is
// ready and quits after the milliseconds given. The settings go to $XDG_CONFIG_HOME.

#include <QApplication>
#include <QCheckBox>
#include <QPalette>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "app/program.h"
#include "app/vyn_data.h"
#include "app/vyn_main.h"
#include "common/files.h"
#include "sync/run_summary.h"
#include "ui/vyn_messagedlg.h"

namespace {

// The palette a dark desktop hands to its programs.
QPalette DarkDesktopPalette() {
    QPalette palette;
    const QColor window("#31363B"), text("#EFF0F1"), base("#1B1E20"), button("#31363B");
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor("#232629"));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor("#2A6FB8"));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor("#A0A4A8"));
    palette.setColor(QPalette::Light, QColor("#474D54"));
    palette.setColor(QPalette::Midlight, QColor("#3C4248"));
    palette.setColor(QPalette::Mid, QColor("#5A6066"));
    palette.setColor(QPalette::Dark, QColor("#1E2124"));
    palette.setColor(QPalette::Shadow, QColor("#141618"));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor("#80868B"));
    return palette;
}

void StoreSample(const std::string& fileName, int serverPort, bool english, const std::string& look) {
    adrelon::sync::AdrelonSettings s;
    s.Global.Interval = 15;
    s.Global.BlockSize = 250;
    s.Global.AutoActivate = true;
    s.Global.SelectedGroup = 4;
    s.Database.Host = "wawi-sql.example.local\\JTLWAWI";
    s.Database.Port = 1433;
    s.Database.Password = "Wawi-Kennwort";
    s.Connection.Host = "127.0.0.1";
    s.Connection.Port = serverPort;
    s.Connection.UseEncryption = false;
    s.Connection.Username = "demo";
    s.Connection.Password = "demo";
    const adrelon::sync::SettingsFile file(fileName, adrelon::common::FolderOf(fileName));
    file.Save(s);
    file.SaveLanguage(english ? "en_GB" : "de_DE");
    adrelon::sync::SkinSettings skin;
    if (look == "dark") {
        skin.Name = "Kein Theme";
    } else {
        skin.FileName = "KALMIRODE.skinres";
        skin.Name = "KALMIRODE";
    }
    file.SaveSkin(skin);
}

} // namespace

// A run with records that failed, still fail and lost characters, for the last-run box.
adrelon::sync::RunSummary SampleRun() {
    using adrelon::sync::RetryEntry;
    adrelon::sync::RunSummary run;
    run.Outcome = adrelon::sync::SyncOutcome::RecordsFailed;
    run.Ended = 46369.4375;
    run.WaitingKnown = true;
    run.Customers.Created = 35;
    run.Customers.Updated = 4;
    run.Customers.Failed = 2;
    run.Customers.StillFailing = 3;
    run.Customers.Waiting = {
        RetryEntry{3, 4, 0, 0, false, "Cannot read address data for customer id \"3\" from database."},
        RetryEntry{6, 4, 0, 0, false, "Cannot read customer id \"6\" from database."},
        RetryEntry{11, 2, 0, 0, false, "Cannot read address data for customer id \"11\" from database."},
        RetryEntry{19, 1, 0, 0, false, "Der Kontakt konnte nicht gespeichert werden."},
        RetryEntry{23, 1, 0, 0, false, "Kunde 23: Zeitüberschreitung beim Lesen der Antwort des Servers."}};
    run.Suppliers.Created = 4;
    run.Customers.TextLost.resize(6);
    return run;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Adrelon");
    if (argc < 5) {
        std::cerr << "usage: ui_settings_window_shot LANGFILE PAGE|overlay|reset SERVERPORT MILLISECONDS "
                     "[large|dark]\n";
        return 2;
    }
    const std::string look = argc > 5 ? argv[5] : "";
    if (look == "large") {
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * 1.5);
        QApplication::setFont(font);
    } else if (look == "dark") {
        QApplication::setPalette(DarkDesktopPalette()); // before the skins remember the desktop's look
    }
    const std::string language = argv[1];
    const std::string page = argv[2];
    const int port = std::stoi(argv[3]);
    const int milliseconds = std::stoi(argv[4]);

    int code = 0;
    {
        const std::string settingsFile = adrelon::common::IniFileName("Adrelon");
        StoreSample(settingsFile, port, !language.empty(), look);
        adrelon::app::ProgramOptions options;
        options.OverlayDelay = std::chrono::milliseconds(page == "overlay" ? 0 : 1000);
        auto program = std::make_unique<adrelon::app::Program>(options);
        if (!language.empty()) {
            program->Data().Lang().LoadFromFile(language);
            program->Data().Lang().Apply();
        }
        adrelon::app::TVynMain* main = &program->MainForm();
        adrelon::common::TVynSimpleThreadManager& jobs = program->Jobs();

        main->dxBBSettingsClick();
        adrelon::app::SettingsContent& window = main->Content();
        if (page == "overlay") {
            window.PageControl().setCurrentIndex(adrelon::app::SettingsContent::PageServer);
            window.cxButtonTestConnectionClick();
        } else if (page == "lastrun") {
            window.ShowLastRun(SampleRun());
        } else if (page == "reset") {
            window.General().cxCheckBoxReset->setChecked(true);
            window.SaveAndCloseAction().trigger();
        } else {
            window.PageControl().setCurrentIndex(std::stoi(page));
        }
        // Ready once no job of the window runs (or, for the overlay, once it shows).
        QTimer ready;
        ready.setInterval(100);
        QObject::connect(&ready, &QTimer::timeout, [&] {
            const bool done = page == "overlay" ? window.Tests().Overlay() != nullptr
                              : page == "reset" ? window.OpenQuestion() && window.OpenQuestion()->isVisible()
                                                : !jobs.HasJobsOf(main);
            if (!done) return;
            ready.stop();
            QTimer::singleShot(300, [&] {
                const QWidget* shown = page == "reset" ? static_cast<QWidget*>(window.OpenQuestion()) : main;
                std::printf("WINDOW %llu\n", static_cast<unsigned long long>(shown->winId()));
                std::fflush(stdout);
            });
        });
        ready.start();
        QTimer::singleShot(milliseconds, &app, &QApplication::quit);
        code = QApplication::exec();
        jobs.CancelAll();
        program.reset();
    }
    return code;
}
