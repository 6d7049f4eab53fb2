// The account store of the gateway support library: user accounts exchanged as the fixed
// 522-byte UserAccountRecord, kept in an SQLite database in the users directory that the
// gateway service and several consoles use at the same time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000u
#endif
#ifndef GENERIC_WRITE
#define GENERIC_WRITE 0x40000000u
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Web menu option codes (webMenuOption); an unknown code means all options.
#define USER_WEBMENU_ALL 0xB0
#define USER_WEBMENU_TEXT_SMS 0xB1
#define USER_WEBMENU_SMS_MMS 0xB2
#define USER_WEBMENU_SMS_WAPMM 0xB3
#define USER_WEBMENU_SMS_MMS_WAPMM 0xB4
// adminAccess holds this letter when admin access is granted.
#define USER_ADMIN_ACCESS 'j'

// Text fields are NUL-terminated and padded with zeros; every byte not listed is zero.
// The two limits are little-endian (the byte order of every machine this builds for). The
// struct is packed: read a limit by value (int32_t n = r.maxPerDay), never bind a reference
// or pointer to it.
#pragma pack(push, 1)
typedef struct UserAccountRecord {
    char name[51];                   // 0: at most 50 characters
    char password[51];               // 51: plain text
    char fullName[101];              // 102
    unsigned char webLoginDisabled;  // 203: 1 when web login is not allowed
    unsigned char smppLogin;         // 204: 0/1
    unsigned char smtpLogin;         // 205: 0/1
    int32_t maxPerDay;               // 206: 0 means the default limit
    int32_t maxPerMonth;             // 210
    unsigned char reserved1[11];     // 214
    char ipRestriction[51];          // 225: at most 49 characters
    char forcedSender[51];           // 276: at most 50 characters
    unsigned char reserved2[82];     // 327
    char speedLimit[10];             // 409: "messages/seconds", at most 9 characters
    unsigned char webMenuOption;     // 419
    unsigned char adminAccess;       // 420
    unsigned char acceptReceived;    // 421: 0/1
    unsigned char reserved3[100];    // 422
} UserAccountRecord;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(UserAccountRecord) == 522, "the account record is 522 bytes");
static_assert(offsetof(UserAccountRecord, password) == 51, "record layout");
static_assert(offsetof(UserAccountRecord, fullName) == 102, "record layout");
static_assert(offsetof(UserAccountRecord, webLoginDisabled) == 203, "record layout");
static_assert(offsetof(UserAccountRecord, smppLogin) == 204, "record layout");
static_assert(offsetof(UserAccountRecord, smtpLogin) == 205, "record layout");
static_assert(offsetof(UserAccountRecord, maxPerDay) == 206, "record layout");
static_assert(offsetof(UserAccountRecord, maxPerMonth) == 210, "record layout");
static_assert(offsetof(UserAccountRecord, reserved1) == 214, "record layout");
static_assert(offsetof(UserAccountRecord, ipRestriction) == 225, "record layout");
static_assert(offsetof(UserAccountRecord, forcedSender) == 276, "record layout");
static_assert(offsetof(UserAccountRecord, reserved2) == 327, "record layout");
static_assert(offsetof(UserAccountRecord, speedLimit) == 409, "record layout");
static_assert(offsetof(UserAccountRecord, webMenuOption) == 419, "record layout");
static_assert(offsetof(UserAccountRecord, adminAccess) == 420, "record layout");
static_assert(offsetof(UserAccountRecord, acceptReceived) == 421, "record layout");
static_assert(offsetof(UserAccountRecord, reserved3) == 422, "record layout");
#endif

// Opens the store (creating it when missing: the database 0600 in a users directory 0770) with
// GENERIC_READ, or GENERIC_READ | GENERIC_WRITE to change it; non-zero and *handle set when
// open. Zero when the store cannot be used (SMSGetUserFileError(0, ...) says why).
int SMSOpenUserFile(int* handle, unsigned int access);
// Number of accounts; -1 when the store cannot be read (never 0 for a failure).
int SMSGetRecordCount(int handle);
// The account at an index from 0, in store order (the order accounts were first added);
// non-zero while a record exists there.
int SMSGetUserRecord(int handle, int index, UserAccountRecord* record);
// The account of that name (letter case ignored); non-zero when it exists.
int SMSFindUserRecord(int handle, const char* name, UserAccountRecord* record);
// Type-ahead: index of the first account in store order whose name begins with text (letter
// case ignored), its record filled; -1 when none does.
int SMSFindFirstUserRecord(int handle, const char* text, UserAccountRecord* record);
// Stores the record under its name; an account of the same name (letter case ignored) is
// replaced in its place. Zero when the name is empty or the store cannot be written.
int SMSAddUser(int handle, const UserAccountRecord* record);
// Removes the account of that name (letter case ignored); non-zero when one was removed.
int SMSDeleteUser(int handle, const char* name);
// Closes the store; non-zero when the handle was open.
int SMSCloseUserFile(int handle);

// Why the store failed: for handle 0 the reason the last SMSOpenUserFile of this thread
// failed, else the first failure of a call on that handle since it was opened (a statement
// that failed, a damaged record). Non-zero with the text in buf when there is one; zero and an
// empty text when nothing failed. A record call that answers "not found" or "no record there"
// may have failed: a caller that must not read a failure as "no account" asks here.
int SMSGetUserFileError(int handle, char* buf, size_t size);

// Full path of the store's database file (users directory + "ACCOUNTS.DB"), for tools and
// tests; returns buf.
char* SMSUserFilePath(char* buf, size_t size);

#ifdef __cplusplus
}
#endif
