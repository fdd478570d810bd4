// The host's text source on Linux, "Text (FreeType 2)", as a module sees it: a source whose
// "text" setting says what it shows. The stand-in renders no video, so nothing is drawn, and its
// settings are kept as any source keeps them.
#include "internal.hpp"

namespace host::detail {

void registerTextSourceType() {
    obs_source_info info{};
    info.id = "text_ft2_source";
    info.version = 2;
    info.type = OBS_SOURCE_TYPE_INPUT;
    // Drawn from a texture of its own, with no async frames and no audio.
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    info.icon_type = OBS_ICON_TYPE_TEXT;
    info.get_name = [](void*) { return "Text (FreeType 2)"; };
    // Holds nothing beyond its settings: the source stands for its own instance.
    info.create = [](obs_data_t*, obs_source_t* source) -> void* { return source; };
    info.destroy = [](void*) {};
    obs_register_source(&info);
}

} // namespace host::detail
