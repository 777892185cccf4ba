/*
 * Collects every settings-window text key into one list, built on the first call and kept for the
 * rest of the program, so a language-file check can walk them all.
 */
#include "app/settings_texts.h"

namespace adrelon::app {

const std::vector<TextKey>& SettingsTexts() {
    // A function-local static is initialised once, even with concurrent first calls;
    // kCheckConnectionChecking is absent because it shares the id "TVynMain.CheckConnectionStatus"
    // with kCheckConnectionStatus, which is listed.
    static const std::vector<TextKey> keys = {
        kCheckDatabaseCaption,
        kCheckDatabaseStatus,
        kCheckDatabaseOk,
        kCheckDatabaseError1,
        kCheckDatabaseError2,
        kCheckConnectionCaption,
        kCheckConnectionStatus,
        kCheckConnectionAction,
        kCheckConnectionOk,
        kCheckConnectionError1,
        kCheckConnectionError2,
        kUpdateGroupsAction,
        kUpdateGroupsStatus,
        kUpdateGroupsCaption,
        kUpdateGroupsError1,
        kUpdateGroupsError2,
        kAllGroups,
        kCancelJob,
        kResetQuestionTitle,
        kResetQuestion,
        kDiscardChangesTitle,
        kDiscardChanges,
        kValueTooLong,
        kLastRunNone,
        kLastRunEnded,
        kLastRunFinished,
        kLastRunRecordsFailed,
        kLastRunInterrupted,
        kLastRunFailed,
        kLastRunCounts,
        kLastRunRetries,
        kLastRunStillFailing,
        kLastRunTextLost,
        kLastRunWaitingKind,
        kLastRunWaitingKey,
        kLastRunWaitingMessage,
    };
    return keys;
}

} // namespace adrelon::app
