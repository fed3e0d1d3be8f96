// The application of someone who wants to join as a member.
#pragma once

[[noreturn]] void MemberApplication();
