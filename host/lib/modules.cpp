// Modules: opening a module file and calling its exports in the real host's order, the module's
// locale files in the host's INI format, and the module's data and config paths.
#include "internal.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct obs_module {
    std::string binaryPath;
    std::string dataPath;
    std::string file; // the binary's file name
    std::string name; // the file name without its extension: names the module's config folder
    void* library = nullptr;
    bool loaded = false;

    bool (*load)() = nullptr;
    void (*postLoad)() = nullptr;
    void (*unload)() = nullptr;
    void (*setLocale)(const char*) = nullptr;
    void (*freeLocale)() = nullptr;
    const char* (*displayName)() = nullptr;
};

struct text_lookup {
    std::unordered_map<std::string, std::string> texts;
};

namespace {

constexpr const char* hostLocale = "en-US";

// GCC marks an AddressSanitizer build with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define HOST_LEAK_CHECKED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_LEAK_CHECKED
#endif
#endif

#ifdef HOST_LEAK_CHECKED
// The leak checker reports as the process ends and can name a module's frames only while the
// module is mapped: the leaks of one closed before would be put on unknown or wrong code. Under
// it a closed module stays mapped, so a later load of the same file finds its statics as they were.
constexpr int openFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
#else
constexpr int openFlags = RTLD_NOW | RTLD_LOCAL;
#endif

// Every opened module, in the order it was opened.
std::vector<std::unique_ptr<obs_module>>& modules() {
    static std::vector<std::unique_ptr<obs_module>> list;
    return list;
}

template <class Function>
Function exported(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

// The real host's tear-down of one module, which leaves its code in place.
void endModule(obs_module* module) {
    if (module->loaded && module->unload)
        module->unload();
    module->loaded = false;
    if (module->freeLocale)
        module->freeLocale();
}

// Closes the module's library and takes it off the module list.
void closeLibrary(obs_module* module) {
    dlclose(module->library);
    auto& list = modules();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == module) {
            list.erase(it);
            break;
        }
    }
}

char* copyForCaller(const QByteArray& text) {
    return bstrdup_n(text.constData(), text.size());
}

// ---- the host's INI format: Key="Text", # or ; comments, escapes in quoted text

std::string unquote(const QByteArray& value) {
    std::string text;
    for (int i = 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"')
            break;
        if (c != '\\' || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const char escaped = value[++i];
        switch (escaped) {
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case '"':
        case '\\':
            text += escaped;
            break;
        default: // not an escape the format knows: kept as written
            text += '\\';
            text += escaped;
        }
    }
    return text;
}

void parseLocaleText(const QByteArray& contents, text_lookup* lookup) {
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray body = contents.startsWith(bom) ? contents.mid(bom.size()) : contents;
    for (const QByteArray& rawLine : body.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        const int equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key.isEmpty())
            continue;
        lookup->texts[key.toStdString()] =
            value.startsWith('"') ? unquote(value) : value.toStdString();
    }
}

} // namespace

namespace host {

namespace detail {
void unloadAllModules() {
    auto& list = modules();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        endModule(it->get());
    // The real host never closes a module's library, so that its code stays for any callback
    // into it that a plug-in still holds; here a library closes only once the WebSocket plug-in
    // has let go of the vendors' callbacks and none of them still runs.
    forgetVendors();
    while (!list.empty())
        closeLibrary(list.back().get());
}
} // namespace detail

bool loadModule(const QString& binaryPath, const QString& dataPath) {
    obs_module_t* module = nullptr;
    const QByteArray binary = QFile::encodeName(binaryPath);
    const QByteArray data = QFile::encodeName(dataPath);
    if (obs_open_module(&module, binary.constData(), data.constData()) != MODULE_SUCCESS)
        return false;
    const bool loadedBefore = module->loaded;
    if (!obs_init_module(module)) {
        endModule(module);
        closeLibrary(module);
        return false;
    }
    // The real host calls it once every module has loaded, so that a module may use another's
    // API there; the one such API here, the WebSocket plug-in's, is built in and there already.
    if (!loadedBefore && module->postLoad)
        module->postLoad();
    return true;
}

void unloadModules() {
    detail::unloadAllModules();
}

} // namespace host

// ---- the host's C interface

int obs_open_module(obs_module_t** module, const char* path, const char* data_path) {
    if (!module || !path)
        return MODULE_ERROR;
    for (const auto& open : modules()) {
        if (open->binaryPath == path) {
            *module = open.get();
            return MODULE_SUCCESS;
        }
    }
    if (!QFileInfo::exists(QFile::decodeName(path))) {
        blog(LOG_WARNING, "Module '%s' not found", path);
        return MODULE_FILE_NOT_FOUND;
    }
    void* library = dlopen(path, openFlags);
    if (!library) {
        blog(LOG_WARNING, "Module '%s' could not be opened: %s", path, dlerror());
        return MODULE_ERROR;
    }

    auto opened = std::make_unique<obs_module>();
    opened->library = library;
    opened->binaryPath = path;
    opened->dataPath = data_path ? data_path : "";
    const QFileInfo binaryInfo(QFile::decodeName(path));
    opened->file = QFile::encodeName(binaryInfo.fileName()).toStdString();
    opened->name = QFile::encodeName(binaryInfo.completeBaseName()).toStdString();
    opened->load = exported<bool (*)()>(library, "obs_module_load");
    opened->postLoad = exported<void (*)()>(library, "obs_module_post_load");
    opened->unload = exported<void (*)()>(library, "obs_module_unload");
    opened->setLocale = exported<void (*)(const char*)>(library, "obs_module_set_locale");
    opened->freeLocale = exported<void (*)()>(library, "obs_module_free_locale");
    opened->displayName = exported<const char* (*)()>(library, "obs_module_name");
    const auto setPointer = exported<void (*)(obs_module_t*)>(library, "obs_module_set_pointer");
    const auto version = exported<uint32_t (*)()>(library, "obs_module_ver");
    if (!opened->load || !setPointer || !version) {
        blog(LOG_WARNING, "Module '%s' lacks the required exports", path);
        dlclose(library);
        return MODULE_MISSING_EXPORTS;
    }

    obs_module* added = opened.get();
    modules().push_back(std::move(opened));
    setPointer(added);
    if (added->setLocale)
        added->setLocale(hostLocale);
    *module = added;
    return MODULE_SUCCESS;
}

bool obs_init_module(obs_module_t* module) {
    if (!module)
        return false;
    if (module->loaded)
        return true;
    if (!module->load()) {
        blog(LOG_WARNING, "Failed to initialize module '%s'", module->file.c_str());
        return false;
    }
    module->loaded = true;
    return true;
}

const char* obs_get_module_file_name(obs_module_t* module) {
    return module ? module->file.c_str() : nullptr;
}

const char* obs_get_module_name(obs_module_t* module) {
    return module && module->displayName ? module->displayName() : nullptr;
}

const char* obs_get_module_binary_path(obs_module_t* module) {
    return module ? module->binaryPath.c_str() : nullptr;
}

const char* obs_get_module_data_path(obs_module_t* module) {
    return module ? module->dataPath.c_str() : nullptr;
}

char* obs_find_module_file(obs_module_t* module, const char* file) {
    if (!module || !file)
        return nullptr;
    const QString path =
        QDir(QFile::decodeName(module->dataPath.c_str())).filePath(QFile::decodeName(file));
    return QFileInfo::exists(path) ? copyForCaller(QFile::encodeName(path)) : nullptr;
}

char* obs_module_get_config_path(obs_module_t* module, const char* file) {
    const QString& root = host::detail::options().configDir;
    if (!module || !file || root.isEmpty())
        return nullptr;
    const QString path = root + QLatin1Char('/') + QFile::decodeName(module->name.c_str()) +
                         QLatin1Char('/') + QFile::decodeName(file);
    return copyForCaller(QFile::encodeName(path));
}

lookup_t* obs_module_load_locale(obs_module_t* module, const char* default_locale,
                                 const char* locale) {
    if (!module || !default_locale)
        return nullptr;
    const auto localeFile = [module](const char* name) {
        return QFile::encodeName(QDir(QFile::decodeName(module->dataPath.c_str()))
                                     .filePath(QStringLiteral("locale/%1.ini").arg(name)));
    };
    lookup_t* lookup = text_lookup_create(localeFile(default_locale).constData());
    if (!lookup) {
        blog(LOG_WARNING, "Failed to load '%s' text for module: '%s'", default_locale,
             module->file.c_str());
        return nullptr;
    }
    if (locale && qstricmp(locale, default_locale) != 0 &&
        !text_lookup_add(lookup, localeFile(locale).constData()))
        blog(LOG_WARNING, "Failed to load '%s' text for module: '%s'", locale,
             module->file.c_str());
    return lookup;
}

lookup_t* text_lookup_create(const char* path) {
    auto lookup = std::make_unique<text_lookup>();
    if (!text_lookup_add(lookup.get(), path))
        return nullptr;
    return lookup.release();
}

bool text_lookup_add(lookup_t* lookup, const char* path) {
    if (!lookup || !path)
        return false;
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    parseLocaleText(file.readAll(), lookup);
    return true;
}

void text_lookup_destroy(lookup_t* lookup) {
    delete lookup;
}

bool text_lookup_getstr(lookup_t* lookup, const char* lookup_val, const char** out) {
    if (!lookup || !lookup_val || !out)
        return false;
    const auto found = lookup->texts.find(lookup_val);
    if (found == lookup->texts.end())
        return false;
    *out = found->second.c_str();
    return true;
}
