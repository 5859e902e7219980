#pragma once
// Shows a file selected in the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems), else opens its folder with the
// default application. Main thread only; nothing comes back.
#include <string>

namespace brim {

void revealFile(const std::string& fileURL);

}  // namespace brim
