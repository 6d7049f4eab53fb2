// Fuzz target: a TEMPLATE.INI as an administrator or a download may leave it, read by the
// template reader; the server URL and proxy text it presets are split as the dialog does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "connections/http_templates.h"
#include "connections/http_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    HttpTemplate t;
    std::string why;
    if (!ParseHttpTemplate(text, &t, &why)) return 0;
    HttpServerUrl url;
    SplitServerUrl(t.Value("HostName"), &url);
    (void)BuildServerUrl(url.ssl, url.host, url.port, t.Value("RootURL"));
    (void)UrlWithoutLogin(t.Value("HostName"));
    HttpProxyAddress proxy;
    SplitProxyText(t.Value("HTTPProxy"), &proxy);
    return 0;
}
