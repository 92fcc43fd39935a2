# embed_page.cmake: writes OUTPUT, a C++ source defining pageAsset() over the files in ASSETS (URL|FILE;...), typed by the file's extension, each
# as an array of its bytes, so the program serves its page with no file beside it.
set(body "")
set(cases "")
set(index 0)
foreach(entry IN LISTS ASSETS)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 url)
  list(GET parts 1 file)
  if(file MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(file MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  elseif(file MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  else()
    message(FATAL_ERROR "embed_page.cmake: no content type for ${file}")
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "constexpr char ASSET_${index}[] = {${bytes}};\n")
  string(APPEND cases "    if (path == \"${url}\") return PageAsset{\"${type}\", std::string_view(ASSET_${index}, ${size})};\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from live/page at build time: the page's files as bytes.
#include \"page_assets.h\"

namespace korvelux::live {

namespace {
${body}} // namespace

std::optional<PageAsset> pageAsset(std::string_view path) {
${cases}    return std::nullopt;
}

} // namespace korvelux::live
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
