// Every curl handle the framework's web streams create is made here: juce_core.cpp is compiled
// with its libcurl calls renamed to the functions below (cmake/juce/CurlNames.h), so every
// binary holding the framework's web stream holds these too, whatever its link options.
//  - Certificate checks stay on and, where the user names a certificate bundle the way curl and
//    OpenSSL programs read it (CURL_CA_BUNDLE, else SSL_CERT_FILE), servers are verified against
//    that bundle instead of the system's.
//  - A redirect is followed only to https: an https request is never carried on over plain http,
//    and a plain request (the tool's check of this machine) is never sent on to another plain
//    address.
//  - libcurl (Debian's GnuTLS build) is loaded when the first web stream is made, not as the
//    program starts: linked, it and its TLS libraries took some 8 of the 20 ms in which the tool
//    started on the build machine, for every command and every plug-in load, most of which never
//    go on the web. Where it cannot be loaded no handle is made, and the web stream fails as it
//    does without a network.
#include "CurlNames.h"

#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>
#include <mutex>

namespace
{
struct Curl
{
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt) (CURL*, CURLoption, ...) = nullptr;
    void (*easyCleanup) (CURL*) = nullptr;
    CURLcode (*easyGetinfo) (CURL*, CURLINFO, ...) = nullptr;
    CURLMcode (*multiAddHandle) (CURLM*, CURL*) = nullptr;
    CURLMcode (*multiCleanup) (CURLM*) = nullptr;
    CURLMcode (*multiFdset) (CURLM*, fd_set*, fd_set*, fd_set*, int*) = nullptr;
    CURLMsg* (*multiInfoRead) (CURLM*, int*) = nullptr;
    CURLM* (*multiInit)() = nullptr;
    CURLMcode (*multiPerform) (CURLM*, int*) = nullptr;
    CURLMcode (*multiRemoveHandle) (CURLM*, CURL*) = nullptr;
    CURLMcode (*multiTimeout) (CURLM*, long*) = nullptr;
    curl_slist* (*slistAppend) (curl_slist*, const char*) = nullptr;
    void (*slistFreeAll) (curl_slist*) = nullptr;
    curl_version_info_data* (*versionInfo) (CURLversion) = nullptr;
    bool loaded = false;
};

template <typename Function>
bool find (void* library, Function& function, const char* name)
{
    function = reinterpret_cast<Function> (::dlsym (library, name));
    return function != nullptr;
}

// Loaded once, on the first call from any thread; the library stays loaded for the process.
const Curl& curl()
{
    static Curl table;
    static std::once_flag once;
    std::call_once (once, [] {
        void* library = ::dlopen ("libcurl-gnutls.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        Curl t;
        t.loaded = find (library, t.easyInit, "curl_easy_init") && find (library, t.easySetopt, "curl_easy_setopt")
                   && find (library, t.easyCleanup, "curl_easy_cleanup") && find (library, t.easyGetinfo, "curl_easy_getinfo")
                   && find (library, t.multiAddHandle, "curl_multi_add_handle")
                   && find (library, t.multiCleanup, "curl_multi_cleanup") && find (library, t.multiFdset, "curl_multi_fdset")
                   && find (library, t.multiInfoRead, "curl_multi_info_read") && find (library, t.multiInit, "curl_multi_init")
                   && find (library, t.multiPerform, "curl_multi_perform")
                   && find (library, t.multiRemoveHandle, "curl_multi_remove_handle")
                   && find (library, t.multiTimeout, "curl_multi_timeout") && find (library, t.slistAppend, "curl_slist_append")
                   && find (library, t.slistFreeAll, "curl_slist_free_all") && find (library, t.versionInfo, "curl_version_info");
        if (t.loaded)
            table = t;
    });
    return table;
}
} // namespace

extern "C" CURL* quen_trusted_curl_easy_init()
{
    const auto& c = curl();
    CURL* handle = c.loaded ? c.easyInit() : nullptr;
    if (handle == nullptr)
        return nullptr;
    c.easySetopt (handle, CURLOPT_SSL_VERIFYPEER, 1L);
    c.easySetopt (handle, CURLOPT_SSL_VERIFYHOST, 2L);
    c.easySetopt (handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    for (const char* name : { "CURL_CA_BUNDLE", "SSL_CERT_FILE" })
        if (const char* bundle = std::getenv (name); bundle != nullptr && *bundle != '\0')
        {
            c.easySetopt (handle, CURLOPT_CAINFO, bundle);
            break;
        }
    return handle;
}

// The value's type follows from the option's number, as libcurl itself reads it: a long, a
// pointer to an object or a function, or a curl_off_t.
extern "C" CURLcode quen_curl_easy_setopt (CURL* handle, CURLoption option, ...)
{
    const auto& c = curl();
    if (! c.loaded)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start (args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = c.easySetopt (handle, option, va_arg (args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = c.easySetopt (handle, option, va_arg (args, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = c.easySetopt (handle, option, va_arg (args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = c.easySetopt (handle, option, va_arg (args, curl_off_t));
    else
        result = c.easySetopt (handle, option, va_arg (args, void*));
    va_end (args);
    return result;
}

// Every query hands over a pointer to the place for its answer.
extern "C" CURLcode quen_curl_easy_getinfo (CURL* handle, CURLINFO info, ...)
{
    const auto& c = curl();
    if (! c.loaded)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start (args, info);
    const auto result = c.easyGetinfo (handle, info, va_arg (args, void*));
    va_end (args);
    return result;
}

// A handle exists only once the library is loaded, so the calls on one need no check.
extern "C" void quen_curl_easy_cleanup (CURL* handle) { curl().easyCleanup (handle); }
extern "C" CURLMcode quen_curl_multi_add_handle (CURLM* multi, CURL* handle) { return curl().multiAddHandle (multi, handle); }
extern "C" CURLMcode quen_curl_multi_cleanup (CURLM* multi) { return curl().multiCleanup (multi); }
extern "C" CURLMcode quen_curl_multi_fdset (CURLM* multi, fd_set* read, fd_set* write, fd_set* except, int* maxFd)
{
    return curl().multiFdset (multi, read, write, except, maxFd);
}
extern "C" CURLMsg* quen_curl_multi_info_read (CURLM* multi, int* queued) { return curl().multiInfoRead (multi, queued); }
extern "C" CURLM* quen_curl_multi_init()
{
    const auto& c = curl();
    return c.loaded ? c.multiInit() : nullptr;
}
extern "C" CURLMcode quen_curl_multi_perform (CURLM* multi, int* running) { return curl().multiPerform (multi, running); }
extern "C" CURLMcode quen_curl_multi_remove_handle (CURLM* multi, CURL* handle) { return curl().multiRemoveHandle (multi, handle); }
extern "C" CURLMcode quen_curl_multi_timeout (CURLM* multi, long* milliseconds) { return curl().multiTimeout (multi, milliseconds); }
extern "C" curl_slist* quen_curl_slist_append (curl_slist* list, const char* text)
{
    const auto& c = curl();
    return c.loaded ? c.slistAppend (list, text) : nullptr;
}
extern "C" void quen_curl_slist_free_all (curl_slist* list)
{
    if (const auto& c = curl(); c.loaded)
        c.slistFreeAll (list);
}
extern "C" curl_version_info_data* quen_curl_version_info (CURLversion version)
{
    // Asked only of a stream that has a handle; an empty record otherwise, never a null.
    static curl_version_info_data none { .version = "" };
    const auto& c = curl();
    return c.loaded ? c.versionInfo (version) : &none;
}
