/*
 * Lists the program's text and caption keys and looks up their text in the current language. A
 * lookup falls back along the former key to the German default.
 */
#include "app/program_texts.h"

#include "ui/vyn_lang.h"

namespace adrelon::app {

const std::vector<TextKey>& ProgramTexts() {
    // A function-local static is built once, on the first call, so the returned reference stays
    // valid for the rest of the program. The TVynStatus keys are not in this list.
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
        kTextLost,       kStatusTextLost,
        kExceptionTitle, kExceptionText,
        kShowException,  kSyncBusy,
        kNoSkin,         kNoLanguages,
        kInfoCaption,    kInfoVersion,
        kInfoRights,
    };
    return texts;
}

const std::vector<CaptionKey>& ProgramCaptions() {
    static const std::vector<CaptionKey> captions = {kLanguageMenu, kThemeMenu};
    return captions;
}

std::string Tr(const TextKey& key) {
    // Without a former key, the default goes straight to Translate. Otherwise the former key's
    // lookup, which itself falls back to the default, becomes the default for Key.
    if (key.FormerKey.empty()) return adrelon::ui::Translate(key.Key, key.Default);
    return adrelon::ui::Translate(key.Key, adrelon::ui::Translate(key.FormerKey, key.Default));
}

std::string Tr(const CaptionKey& key) {
    const adrelon::ui::TVynLang* lang = adrelon::ui::TVynLang::Instance();
    const std::string caption = lang ? lang->ClassProperty(key.Key) : std::string();
    // Example: kLanguageMenu reads ClassProperties first; with no language instance or an empty
    // caption, it tries "TVynMain.LanguageMenu" and then "Sprache".
    return caption.empty() ? adrelon::ui::Translate(key.FormerKey, key.Default) : caption;
}

} // namespace adrelon::app
