#pragma once

// The Windows side of the port list, kept free of Qt so that it builds on its own.

#include <vector>

// The numbers n of the ports "\\.\COMn" (1..256) that can be opened now; each is opened
// without sharing and closed at once.
std::vector<int> OpenableComPortNumbers();
