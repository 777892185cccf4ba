// LeakSanitizer walks the thread-local storage of every loaded module when the process ends.
// unixODBC unloads the driver once its last connection is gone, which can leave a stale entry
// that LeakSanitizer then crashes on. Keeping the FreeTDS driver loaded for the whole test
// process avoids that; the code under test loads and unloads it as it always does.

#include <dlfcn.h>

#include <string>

#include "sync/erp/erp_settings.h"

namespace {

const bool kDriverPinned = [] {
    const std::string driver = adrelon::erp::FindFreeTdsDriver();
    return !driver.empty() && dlopen(driver.c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr;
}();

} // namespace
