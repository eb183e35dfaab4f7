# URL library: parser/serializer/form reader, and URL and label patterns.
set(PARLUNE_URL_SOURCES
  src/base/url.cpp src/base/url_parser.cpp src/base/url_host.cpp src/base/url_percent.cpp
  src/base/url_pattern.cpp src/base/glob.cpp)
parlune_fuzz_target(parlune_fuzz_url OBJECTS SOURCES ${PARLUNE_URL_SOURCES} LIBS ICU::uc ICU::i18n)
parlune_fuzz_target(url_fuzz SOURCES fuzz/url_fuzz.cpp LIBS parlune_fuzz_url ICU::uc ICU::i18n)
parlune_fuzz_target(url_pattern_fuzz SOURCES fuzz/url_pattern_fuzz.cpp LIBS parlune_fuzz_url ICU::uc ICU::i18n)
