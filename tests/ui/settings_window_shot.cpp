// Shows the settings window for a screenshot: the language file given (empty: the built-in
// German), the page given (0 to 3; "overlay": a server test that never ends, with its wait
// overlay), settings with sample values pointing at a groupware server on 127.0.0.1 and the
// RPCP port given (the group tree comes from it). Prints "WINDOW <id>" once the page is
// ready and quits after the milliseconds given. The settings go to $XDG_CONFIG_HOME.

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "app/program.h"
#include "app/vyn_data.h"
#include "app/vyn_main.h"
#include "common/files.h"

namespace {

void StoreSample(const std::string& fileName, int serverPort, bool english) {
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
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Adrelon");
    if (argc < 5) {
        std::cerr << "usage: ui_settings_window_shot LANGFILE PAGE|overlay SERVERPORT MILLISECONDS\n";
        return 2;
    }
    const std::string language = argv[1];
    const std::string page = argv[2];
    const int port = std::stoi(argv[3]);
    const int milliseconds = std::stoi(argv[4]);

    int code = 0;
    {
        const std::string settingsFile = adrelon::common::IniFileName("Adrelon");
        StoreSample(settingsFile, port, !language.empty());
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
        adrelon::app::SettingsWindow& window = main->Window();
        if (page == "overlay") {
            window.PageControl().setCurrentIndex(adrelon::app::SettingsWindow::PageServer);
            window.cxButtonTestConnectionClick();
        } else {
            window.PageControl().setCurrentIndex(std::stoi(page));
        }
        // Ready once no job of the window runs (or, for the overlay, once it shows).
        QTimer ready;
        ready.setInterval(100);
        QObject::connect(&ready, &QTimer::timeout, [&] {
            const bool done = page == "overlay" ? window.Tests().Overlay() != nullptr : !jobs.HasJobsOf(main);
            if (!done) return;
            ready.stop();
            QTimer::singleShot(300, [&] {
                std::printf("WINDOW %llu\n", static_cast<unsigned long long>(main->winId()));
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
