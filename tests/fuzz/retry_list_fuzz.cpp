// libFuzzer target: a retry list and its journal as read from disk, then changed by a run.
// The input up to its first NUL byte is the list, up to the second NUL the journal, the rest
// a script of changes (two bytes each: the change and a key). Besides crashes and sanitizer
// reports, a finding is
// - a list that loads differently with and without cutting back a torn journal line,
// - entries or notes not sorted by unique keys,
// - a saved list that does not load back as the same list,
// - changes appended to the journal that do not load back as the list in memory.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "sync/retry_list.h"
#include "tests/fuzz/fuzz_files.h"

using adrelon::sync::RetryList;

namespace {

template <typename T> bool SortedByUniqueKeys(const std::vector<T>& list) {
    for (size_t i = 1; i < list.size(); ++i)
        if (!(list[i - 1].Key < list[i].Key)) return false;
    return true;
}

// The state of a list as a whole: its text is written from every field.
std::string Loaded(const std::string& fileName, bool repair) {
    RetryList list(fileName);
    list.Load(repair);
    return list.ToText();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\0');
    const size_t second = first == std::string_view::npos ? first : input.find('\0', first + 1);
    const std::string file = adrelon::fuzz::PutFile("CustomerSync.retry", input.substr(0, first));
    const std::string journal = RetryList::JournalName(file);
    if (first != std::string_view::npos)
        adrelon::fuzz::PutFile("CustomerSync.retry.journal", input.substr(first + 1, second - first - 1));
    else
        adrelon::fuzz::RemoveFile("CustomerSync.retry.journal");
    const std::string_view script = second == std::string_view::npos ? std::string_view() : input.substr(second + 1);

    // How the status display reads it, without changing a file.
    std::string unrepaired;
    try {
        unrepaired = Loaded(file, false);
    } catch (const adrelon::common::AdrelonError&) {
        // Damaged: a run must refuse it too.
        try {
            Loaded(file, true);
        } catch (const adrelon::common::AdrelonError&) {
            return 0;
        }
        FUZZ_CHECK(!"a run loads a list the status display refuses");
    }

    RetryList list(file);
    list.Load(true);
    FUZZ_CHECK(list.ToText() == unrepaired);
    FUZZ_CHECK(SortedByUniqueKeys(list.Entries()));
    FUZZ_CHECK(SortedByUniqueKeys(list.Locks()));
    FUZZ_CHECK(SortedByUniqueKeys(list.News()));
    for (const auto& e : list.Entries()) {
        const auto found = list.Find(e.Key);
        FUZZ_CHECK(found && found->Attempts == e.Attempts && found->Due == e.Due && found->Message == e.Message);
    }

    // A run's changes, appended to the (cut back) journal, load back as the list in memory.
    int64_t now = 1700000000;
    for (size_t i = 0; i + 1 < script.size(); i += 2) {
        const uint8_t op = static_cast<uint8_t>(script[i]);
        const uint8_t pick = static_cast<uint8_t>(script[i + 1]);
        // Keys of the loaded list as well as small new ones.
        int32_t key = pick % 16;
        if (pick >= 128 && list.Size() > 0) key = list.Entries()[pick % list.Size()].Key;
        now += pick;
        switch (op % 8) {
        case 0: list.Fail(key, now, std::string(script.substr(i, pick % 8)), (op & 8) != 0); break;
        case 1: list.Remove(key); break;
        case 2: list.NoteLock(key, pick, "{instance " + std::to_string(op) + "}"); break;
        case 3: list.ClearLock(key); break;
        case 4: list.NoteNew(key, pick); break;
        case 5: list.ClearNew(key); break;
        case 6: list.SetSettingsStamp(std::to_string(op) + " " + std::to_string(pick)); break;
        default: {
            const auto due = list.DueKeys(now, (op & 8) != 0);
            for (size_t k = 1; k < due.size(); ++k) FUZZ_CHECK(due[k - 1] < due[k]);
            break;
        }
        }
    }
    const std::string text = list.ToText();
    FUZZ_CHECK(Loaded(file, false) == text);

    // Saved: the file alone loads back as the same list.
    list.Save();
    FUZZ_CHECK(::access(journal.c_str(), F_OK) != 0);
    FUZZ_CHECK(Loaded(file, true) == text);
    return 0;
}
