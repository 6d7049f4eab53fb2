// Operator settings for MMS from the mobile broadband provider database
// (/usr/share/mobile-broadband-provider-info/serviceproviders.xml, or the file named by
// $VELMSMS_SERVICEPROVIDERS): per country and operator, the MMS access point with its login,
// the MMS proxy and the MMS server URL. C calls of the support library (libsmsuser.so).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the database file exists and is a regular file, else 0.
int OperatorSettingsListAvailable(void);

// One operator's MMS settings. Texts are UTF-8 and never null (empty when the database has
// none); they live until the callback returns.
typedef struct OperatorEntry {
    const char* countryCode;  // "ad"
    const char* countryName;  // "Andorra" (the code in capitals when no name is known)
    const char* provider;     // "Andorra Telecom"; "Operator (APN name)" when it has several
    const char* apn;
    const char* login;
    const char* password;
    const char* proxy;  // host:port
    const char* url;    // the MMS server URL
} OperatorEntry;

// Calls fn for every operator that has MMS settings, sorted by country name, then operator.
// Returns the number of entries, or -1 when the database cannot be read or is not one
// (OperatorSettingsError then says why).
int OperatorSettingsList(void (*fn)(void* context, const OperatorEntry* entry), void* context);
// Why the last OperatorSettingsList of this thread failed ("" after success).
const char* OperatorSettingsError(void);

#ifdef __cplusplus
}
#endif
