/*
 * Keeps the two screen-saver password entry points that install() stores in file-scope pointers.
 * Each getter returns its pointer, or raises a DLL-not-found failure while that pointer is null.
 */
#include "win/password.h"

#include "failure.h"

namespace password_service {

namespace {
ChangePasswordFn g_change = nullptr;
VerifyFn g_verify = nullptr;
}  // namespace

ChangePasswordFn change_password_entry() {
    if (!g_change)
        forms::fail(forms::kDllNotFound,
                    "PwdChangePasswordA cannot be found in \"mpr\": this system has no screen-saver password provider");
    return g_change;
}

VerifyFn verify_entry() {
    if (!g_verify)
        forms::fail(forms::kDllNotFound,
                    "VerifyScreenSavePwd cannot be found in \"password.cpl\": this system has no screen-saver "
                    "password provider");
    return g_verify;
}

// Replaces both pointers at once. Passing null makes the matching getter fail again.
void install(ChangePasswordFn change, VerifyFn verify) {
    g_change = change;
    g_verify = verify;
}

}  // namespace password_service
