# JUCE 7.0.5 from Debian. Every module is compiled once, into juce_modules, which every JUCE
# target links; the module includes and definitions are re-exported to those targets.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
pkg_check_modules(JUCE_SYSLIBS REQUIRED IMPORTED_TARGET zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)
# The framework's web streams go through libcurl (Debian's GnuTLS build), so https works.
pkg_check_modules(JUCE_CURL REQUIRED IMPORTED_TARGET libcurl)

add_library(juce_modules STATIC ${CMAKE_CURRENT_LIST_DIR}/juce/CurlTrust.cpp)
target_link_libraries(juce_modules
  PRIVATE juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_audio_basics
          juce::juce_audio_formats juce::juce_audio_processors juce::juce_audio_devices
          juce::juce_audio_utils juce::juce_dsp juce::juce_graphics juce::juce_gui_basics
          juce::juce_gui_extra juce::juce_opengl
  PUBLIC  PkgConfig::JUCE_SYSLIBS PkgConfig::JUCE_CURL juce::juce_recommended_config_flags)
target_compile_definitions(juce_modules
  PUBLIC JUCE_WEB_BROWSER=0 JUCE_USE_CURL=1 JUCE_DISPLAY_SPLASH_SCREEN=0
         JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_VST3_CAN_REPLACE_VST2=0
         # JACK beside ALSA for the Standalone (libjack is loaded when present, not linked), its
         # client named after the product rather than the framework's "JUCEJack"
         JUCE_JACK=1 "JUCE_JACK_CLIENT_NAME=\"Quenmar Bass\""
  INTERFACE $<TARGET_PROPERTY:juce_modules,COMPILE_DEFINITIONS>)
# Every handle the framework makes passes through CurlTrust.cpp, which applies the certificate
# bundle a user names in CURL_CA_BUNDLE or SSL_CERT_FILE (libcurl itself reads neither).
target_link_options(juce_modules INTERFACE "LINKER:--wrap=curl_easy_init")
target_include_directories(juce_modules INTERFACE $<TARGET_PROPERTY:juce_modules,INCLUDE_DIRECTORIES>)
set_target_properties(juce_modules PROPERTIES
  VISIBILITY_INLINES_HIDDEN ON C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
