// The application of a bulletin board that wants to be a distribution site
// or the group's HQ board.
#pragma once

[[noreturn]] void DistroApplication();
