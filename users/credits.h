// Account credit counters: the prepaid balance in "SMS.CTR" in the account's directory, in
// thousandths of a credit, and the console's operations on it. An account without the file,
// and the account "localsystem", have no credit limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The balance reported for an account without a credit limit (1000 credits).
constexpr int64_t kUnlimitedCredits = 1000000;

// Path of an account's credit counter; empty for a name that cannot be a directory name
// (empty, "." or "..").
std::string CreditCounterPath(std::string_view account);

bool HasCreditCounter(std::string_view account);

// Subtracts amount (thousandths; negative adds) and returns balance - amount, which may be
// negative; then, when message is given, "Account %s:  credit limit exceeded." is written
// into it (messageSize bytes). Unless readOnly, the new balance is stored (0 when the balance
// was smaller than the amount) as 8 bytes. A counter that another process holds is retried
// every 100 ms for up to waitMs; one that cannot be opened, an account without a counter and
// "localsystem" give kUnlimitedCredits and change nothing.
int64_t ChargeCredits(std::string_view account, int64_t amount, char* message, size_t messageSize,
                      bool readOnly, int waitMs = 60000);

// Makes sure the counter exists (an empty file is a balance of 0); retried for up to waitMs
// while another process holds it. False when it could not be created.
bool CreateCreditCounter(std::string_view account, int waitMs = 2000);
// Removes the counter: the account becomes unlimited. False when nothing was removed.
bool DeleteCreditCounter(std::string_view account);

// "1.5" for 1500, "1.005" for 1005, "2" for 2000, "-0.5" for -500.
std::string FormatCredits(int64_t thousandths);
// Typed credits to thousandths: leading blanks, an optional "-", the integer part and up to
// three decimals; reading stops at the first non-digit. Saturates instead of overflowing.
int64_t ParseCredits(std::string_view text);
