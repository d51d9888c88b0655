// The screen-saver password service: PwdChangePasswordA from "mpr" and
// VerifyScreenSavePwd from "password.cpl". Linux has no such provider, so by
// default neither entry point can be found and asking for one is a failure
// (as a missing library or routine is). Tests may install a provider.
#pragma once
#include <cstdint>

namespace password_service {

using ChangePasswordFn = std::int32_t (*)(const char* provider, std::int32_t owner, std::int32_t, std::int32_t);
using VerifyFn = std::int32_t (*)(std::int32_t window);

ChangePasswordFn change_password_entry();  // fails when no provider is installed
VerifyFn verify_entry();                   // fails when no provider is installed

void install(ChangePasswordFn change, VerifyFn verify);

}  // namespace password_service
