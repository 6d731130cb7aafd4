// Every curl handle the framework's web streams create is made here (the link wraps
// curl_easy_init). It keeps libcurl's certificate checks on and, where the user names a
// certificate bundle the way curl and OpenSSL programs read it (CURL_CA_BUNDLE, else
// SSL_CERT_FILE), verifies servers against that bundle instead of the system's.
#include <curl/curl.h>

#include <cstdlib>
#include <initializer_list>

extern "C" CURL* __real_curl_easy_init();

extern "C" CURL* __wrap_curl_easy_init()
{
    CURL* handle = __real_curl_easy_init();
    if (handle == nullptr)
        return nullptr;
    curl_easy_setopt (handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (handle, CURLOPT_SSL_VERIFYHOST, 2L);
    for (const char* name : { "CURL_CA_BUNDLE", "SSL_CERT_FILE" })
        if (const char* bundle = std::getenv (name); bundle != nullptr && *bundle != '\0')
        {
            curl_easy_setopt (handle, CURLOPT_CAINFO, bundle);
            break;
        }
    return handle;
}
