# JUCE 7.0.5 from Debian. Every module is compiled once, into juce_modules, which every JUCE
# target links; the module includes and definitions are re-exported to those targets.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
pkg_check_modules(JUCE_SYSLIBS REQUIRED IMPORTED_TARGET zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)
# The framework's web streams go through libcurl (Debian's GnuTLS build), so https works. Its
# headers only: the library is loaded when the first web stream is made (cmake/juce/CurlTrust.cpp).
pkg_check_modules(JUCE_CURL REQUIRED libcurl)

add_library(juce_modules STATIC ${CMAKE_CURRENT_LIST_DIR}/juce/CurlTrust.cpp)
target_link_libraries(juce_modules
  PRIVATE juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_audio_basics
          juce::juce_audio_formats juce::juce_audio_processors juce::juce_audio_devices
          juce::juce_audio_utils juce::juce_dsp juce::juce_graphics juce::juce_gui_basics
          juce::juce_gui_extra juce::juce_opengl
  PUBLIC  PkgConfig::JUCE_SYSLIBS ${CMAKE_DL_LIBS} juce::juce_recommended_config_flags)
target_include_directories(juce_modules PRIVATE ${JUCE_CURL_INCLUDE_DIRS})
target_compile_definitions(juce_modules
  PUBLIC JUCE_WEB_BROWSER=0 JUCE_USE_CURL=1 JUCE_DISPLAY_SPLASH_SCREEN=0
         JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_VST3_CAN_REPLACE_VST2=0
         # JACK beside ALSA for the Standalone (libjack is loaded when present, not linked), its
         # client named after the product rather than the framework's "JUCEJack"
         JUCE_JACK=1 "JUCE_JACK_CLIENT_NAME=\"Quenmar Bass\""
  INTERFACE $<TARGET_PROPERTY:juce_modules,COMPILE_DEFINITIONS>)
# Every handle the framework makes passes through CurlTrust.cpp (certificate checks, the bundle a
# user names in CURL_CA_BUNDLE or SSL_CERT_FILE, which libcurl itself reads neither, and redirects
# to https only), and every other libcurl call too, to the library it loads on first use: the
# framework's calls are renamed in its own source (CurlNames.h, included ahead of it), so the hook
# is part of every binary that holds the framework's web stream: a link option would reach only
# the targets that link juce_modules directly, not the plug-in formats.
# JUCE 7.0.5's curl stream reads the body length through CURLINFO_CONTENT_LENGTH_DOWNLOAD, which
# Debian's libcurl marks deprecated; the warning is the framework's, silenced for that source only.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_core/juce_core.cpp PROPERTIES
  COMPILE_OPTIONS "-include;${CMAKE_CURRENT_LIST_DIR}/juce/CurlNames.h;-Wno-deprecated-declarations")
target_include_directories(juce_modules INTERFACE $<TARGET_PROPERTY:juce_modules,INCLUDE_DIRECTORIES>)
set_target_properties(juce_modules PROPERTIES
  VISIBILITY_INLINES_HIDDEN ON C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
