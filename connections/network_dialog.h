// What the dialogs of connections over TCP/IP (SMPP, UCP/EMI, CIMD2) share: field texts as they
// may travel in a descriptor, loading the route name, server and login fields, the checks of OK
// on host and ports, the connection name with its name clash suffix, the question while the
// gateway service is active, the connection test under the wait state with the protocol
// library's progress lines, the test's outcome message, and the returned settings in order.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "connections/descriptor.h"
#include "connections/routing_group.h"
#include "ui/dialog.h"

bool HasPrefixNoCase(std::string_view text, std::string_view prefix);
std::string TrimBlanks(std::string_view text);

// A text as it may travel in a descriptor: TAB, CR and LF would split the descriptor or the INI
// line, so they become blanks.
std::string DescriptorSafe(std::string text);
// The text of a field, descriptor-safe.
std::string FieldText(Window* w, int id);

// The control ids of the fields every such dialog has.
struct ServerFieldIds {
    int routeName, host, port, user, password;
};
// Fills the fields from an existing connection's settings: host and port from the name after
// its prefix (the port only when not 0), the route name (the connection name when none is
// stored), user name and password.
void LoadServerFields(Window* w, const ServerFieldIds& ids, const ConnectionSettings& s,
                      std::string_view prefix);

// The checks of OK on host and port, each with the error icon and the focus on its field: an
// empty host or port is "Field is required", a port that is not 1 to 65535 "Invalid Port
// Number". On success *host is the host as it goes into the name (without surrounding blanks,
// an IPv6 address in square brackets, a "#n" suffix kept) and *port the number.
bool CheckServerFields(Window* w, int hostId, int portId, std::string* host, unsigned* port);
// An optional port field: empty gives 0; anything else must be 1 to 65535, else "Invalid Port
// Number" with the focus on the field.
bool CheckOptionalPort(Window* w, int id, unsigned* port);

// prefix + host + ":" + port ("UCP - smsc.example#2:5000").
std::string NetworkConnectionName(std::string_view prefix, const std::string& host, unsigned port);
// The name clash rule: while another listed connection has the name, the host gets "#2", "#3"
// ... after the part before its first "#". The connection's own entry (oldName) is no clash.
// Returns the host to use.
std::string ResolveNameClash(std::string_view prefix, std::string host, unsigned port,
                             const std::string& oldName, const std::vector<std::string>& names);

// The connection name for host and port with the name clash rule applied against the names
// listed (those names gives, a test's list, else the SMSC page's own): *host gets the suffix
// the name needed, so that the test uses it too.
std::string UnclashedName(std::string_view prefix, std::string* host, unsigned port,
                          const std::string& oldName, std::vector<std::string> (*names)());

// The last row of every such dialog: OK (the default button) and Cancel.
TemplateRows OkCancelRows();

// "host:port" as the messages show a server.
std::string ServerText(const std::string& host, unsigned port);

// Whether to test on OK: always for a new connection; for an existing one while the gateway
// service is active only when the administrator answers Yes to the question.
bool ConfirmTest(Window* w, bool existing, bool (*gatewayActive)());

// What a test ends with: an empty message for success, else the failure message and the field
// that gets the focus.
struct TestFailure {
    std::string message;
    int focus = 0;
};

// A protocol library's call that turns its progress lines on (fn) and off (null).
using ProgressSetter = void (*)(void (*fn)(void* context, const char* line), void* context);
// Runs test under the wait state with the library's progress lines posted to the overlay
// (setter may be null).
TestFailure RunConnectionTest(ProgressSetter setter, const std::function<TestFailure()>& test);

// Shows the outcome: okText (information icon) after a success; the failure message with the
// error icon, Yes/No and No as the default, the focus on its field. True when the dialog goes on
// to save: success, or Yes.
bool ReportTestOutcome(Window* w, const TestFailure& failure, const char* okText);

// OK's test step: for an existing connection while the gateway service is active, the question
// first; then test under the wait state and its outcome. True when the dialog goes on to save
// (no test wanted, success, or Yes to saving anyway).
bool TestIfWanted(Window* w, bool existing, bool (*gatewayActive)(), ProgressSetter setter,
                  const std::function<TestFailure()>& test, const char* okText);

// A setting a dialog returns when its value differs from the stored one (exactly, or without
// regard to case).
struct DialogSetting {
    const char* key;
    std::string value;
    bool exact = false;
};
void AppendChangedSettings(std::string* descriptor, const StoredSection& stored,
                           const std::vector<DialogSetting>& settings);

// "Keep-alive:": the number its text begins with after blanks, as stored: empty for none or 0.
std::string KeepAliveValue(std::string_view text);

// A port as stored: empty for 0.
std::string PortValue(unsigned port);

// The procedure of a network connection dialog whose state D has a std::string* descriptor and
// a RoutingGroup routing: ends at once with -1 when its library is absent, loads on UI_INIT,
// hands commands to the routing group and then to the dialog's own handler, saves on OK.
template <class D>
struct NetworkDialogSteps {
    bool (*present)();
    void (*load)(Window* w, D* d);
    bool (*save)(Window* w, D* d);                               // false keeps the dialog open
    bool (*command)(Window* w, D* d, const Event& e) = nullptr;  // the dialog's own buttons
};

template <class D>
intptr_t NetworkDialogProc(Window* w, const Event& e, const NetworkDialogSteps<D>& steps) {
    D* d = DialogState<D>(w, e);
    switch (e.msg) {
        case UI_INIT:
            if (!steps.present()) {
                EndDialog(w, -1);
                return 0;
            }
            d->descriptor = static_cast<std::string*>(GetDialogParam(w));
            steps.load(w, d);
            return 0;
        case UI_COMMAND:
            if (!d) return 0;
            if (RoutingGroupCommand(w, &d->routing, e)) return 1;
            if (steps.command && steps.command(w, d, e)) return 1;
            if (e.id == IDOK) {
                if (steps.save(w, d)) EndDialog(w, 1);
                return 1;
            }
            if (e.id == IDCANCEL) {
                EndDialog(w, 0);
                return 1;
            }
            return 0;
    }
    return 0;
}
