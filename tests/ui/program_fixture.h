#pragma once
// The whole desktop program inside the test's process, as the composition root builds it, on
// a private user environment (configuration and temporary folders of the test's own). Tests
// wait for what the program signals, never for a fixed time; the timeouts below are limits
// that only a broken program reaches.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "app/program.h"
#include "app/sync_controller.h"
#include "common/files.h"
#include "common/vyn_inifile.h"
#include "sync/settings.h"
#include "tests/support/gwsim.h"
#include "tests/ui/user_environment.h"

namespace adrelon::uitest {

// How long a run against the simulators may take before a test calls it broken.
inline constexpr int kRunLimitMs = 120000;

// Processes events until condition holds; false once limitMs passed without.
inline bool WaitUntil(const std::function<bool()>& condition, int limitMs = kRunLimitMs) {
    return QTest::qWaitFor(condition, limitMs);
}

// The number of contacts gwsim stores.
inline int StoredContacts(const adrelon::testing::GwSim& gw) {
    std::smatch m;
    const std::string show = gw.Show();
    return std::regex_search(show, m, std::regex("\"ikContact\": (\\d+)")) ? std::stoi(m[1]) : 0;
}

// gwsim holds no item locked.
inline bool NoLocks(const adrelon::testing::GwSim& gw) { return gw.Show().find("\"locks\": []") != std::string::npos; }

class ProgramFixture : public ::testing::Test {
protected:
    void TearDown() override { program_.reset(); }

    std::string SettingsFile() const { return adrelon::common::IniFileName("Adrelon"); }
    void WriteSettings(const adrelon::sync::AdrelonSettings& settings) const {
        const std::string file = SettingsFile();
        adrelon::sync::SettingsFile(file, adrelon::common::FolderOf(file)).Save(settings);
    }
    int64_t StoredWatermark(const char* key) const {
        return adrelon::common::TVynIniFile(SettingsFile()).ReadInt64("Global", key, -1);
    }

    // The program on the settings written, started (AutoActivate as they say).
    void StartProgram(adrelon::app::ProgramOptions options = {}) {
        options.CatchTermination = false;
        program_ = std::make_unique<adrelon::app::Program>(std::move(options));
        program_->Start();
    }
    adrelon::app::SyncController& Controller() { return program_->Controller(); }

    // Waits for the run under way to end; true at once when none runs.
    bool UntilRunEnded(int limitMs = kRunLimitMs) {
        return WaitUntil([this] { return !Controller().RunInProgress(); }, limitMs);
    }

    UserEnvironment environment_;
    std::unique_ptr<adrelon::app::Program> program_;
};

} // namespace adrelon::uitest
