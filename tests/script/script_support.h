// Helpers of the script tests: scenarios assembled in-process and served through a real archive
// in a temporary folder, and a capture of error boxes.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Assembles source (fails the test on an error) into script bytes.
std::vector<uint8_t> Assemble(const std::string &source);
// Writes an archive of the given entries (name -> bytes) to a new temporary folder and opens it
// as the player's archive. Returns the folder (with a trailing '/').
std::string OpenArchive(const std::map<std::string, std::vector<uint8_t>> &entries);
// Scripts by name ("BOOT" -> source), stored as "<NAME>.WBI".
std::string OpenScripts(const std::map<std::string, std::string> &scripts);
void CloseArchive(void);

// Error boxes shown since the last ClearBoxes (text only).
extern std::vector<std::string> g_boxes;
void CaptureBoxes(void);
void ClearBoxes(void);
