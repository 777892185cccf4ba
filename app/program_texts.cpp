#include "app/program_texts.h"

#include "ui/vyn_lang.h"

namespace adrelon::app {

const std::vector<TextKey>& ProgramTexts() {
    static const std::vector<TextKey> texts = {
        kInitializing,   kInactive,
        kNextUpdate,     kOneSecondLeft,
        kSecondsLeft,    kMinutesLeft,
        kUpdateUserInfo, kCreateUserFields,
        kSyncSuppliers,  kSyncCustomers,
        kNothingToDo,    kSynchronizeErrorText,
        kContactNoName,  kContactImportRemark,
        kCustomerName,   kSupplierName,
        kLostNewAnswer,  kInterruptedNew,
        kStillLocked,    kNoLongerInErp,
        kExceptionTitle, kExceptionText,
        kShowException,  kSyncBusy,
        kLanguageMenu,   kThemeMenu,
        kNoSkin,         kNoLanguages,
        kInfoCaption,    kInfoVersion,
        kInfoRights,
    };
    return texts;
}

std::string Tr(const TextKey& key) { return adrelon::ui::Translate(key.Key, key.Default); }

} // namespace adrelon::app
