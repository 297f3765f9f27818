# JUCE, compiled once into one static library that everything links.
find_package(JUCE CONFIG REQUIRED)

set(VORLET_JUCE_MODULES
  juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
  juce_audio_basics juce_audio_devices juce_osc juce_cryptography)

add_library(vorlet_juce STATIC)
foreach(m ${VORLET_JUCE_MODULES})
  target_link_libraries(vorlet_juce PRIVATE juce::${m})
endforeach()
target_link_libraries(vorlet_juce
  PUBLIC juce::juce_recommended_config_flags juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

set(VORLET_JUCE_DEFINITIONS
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_USE_CURL=1
  JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
  JUCE_DEBUG_XERRORS=0
  JUCE_APPLICATION_NAME_STRING="Vorlet"
  JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")
target_compile_definitions(vorlet_juce PUBLIC ${VORLET_JUCE_DEFINITIONS})

# Consumers compile only their own files: re-export the modules' include
# directories and definitions, not their sources.
target_include_directories(vorlet_juce INTERFACE
  $<TARGET_PROPERTY:vorlet_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(vorlet_juce INTERFACE
  $<TARGET_PROPERTY:vorlet_juce,COMPILE_DEFINITIONS>)

find_package(PkgConfig REQUIRED)
pkg_check_modules(VORLET_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(VORLET_JUCE_LINUX REQUIRED IMPORTED_TARGET alsa freetype2 fontconfig)
find_package(Threads REQUIRED)
target_link_libraries(vorlet_juce PUBLIC PkgConfig::VORLET_CURL PkgConfig::VORLET_JUCE_LINUX
  Threads::Threads ${CMAKE_DL_LIBS} rt)

# The piano keyboard of the instrument editors (juce_audio_utils) with the two modules it
# needs, compiled into a library of their own: only the interface folders that show a
# keyboard link it, and everything else keeps the JUCE library and its flags unchanged.
set(VORLET_JUCE_AUDIO_UTILS_MODULES juce_audio_formats juce_audio_processors juce_audio_utils)
add_library(vorlet_juce_audio_utils STATIC)
foreach(m ${VORLET_JUCE_AUDIO_UTILS_MODULES})
  target_sources(vorlet_juce_audio_utils PRIVATE ${JUCE_MODULES_DIR}/${m}/${m}.cpp)
  target_compile_definitions(vorlet_juce_audio_utils PUBLIC JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
target_link_libraries(vorlet_juce_audio_utils PUBLIC vorlet_juce)
