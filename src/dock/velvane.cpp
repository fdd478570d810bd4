#include "velvane.hpp"

// Placeholder until this unit is built.
QString ui(const char* key) { return QString::fromUtf8(key); }
Velvane::Velvane(const QString& path, QWidget* parent) : QWidget(parent), settingsPath(path) {}
Velvane::~Velvane() = default;
void Velvane::shutdown() {}
