// Every curl handle the framework's web streams create is made here: juce_core.cpp is compiled
// with curl_easy_init renamed to quen_trusted_curl_easy_init (cmake/JuceModules.cmake), so every
// binary holding the framework's web stream holds this too, whatever its link options.
//  - Certificate checks stay on and, where the user names a certificate bundle the way curl and
//    OpenSSL programs read it (CURL_CA_BUNDLE, else SSL_CERT_FILE), servers are verified against
//    that bundle instead of the system's.
//  - A redirect is followed only to https: an https request is never carried on over plain http,
//    and a plain request (the tool's check of this machine) is never sent on to another plain
//    address.
#include <curl/curl.h>

#include <cstdlib>
#include <initializer_list>

extern "C" CURL* quen_trusted_curl_easy_init();

extern "C" CURL* quen_trusted_curl_easy_init()
{
    CURL* handle = curl_easy_init();
    if (handle == nullptr)
        return nullptr;
    curl_easy_setopt (handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt (handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    for (const char* name : { "CURL_CA_BUNDLE", "SSL_CERT_FILE" })
        if (const char* bundle = std::getenv (name); bundle != nullptr && *bundle != '\0')
        {
            curl_easy_setopt (handle, CURLOPT_CAINFO, bundle);
            break;
        }
    return handle;
}
