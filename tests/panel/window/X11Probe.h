#pragma once
// How many requests the framework's own X connection has sent so far.
namespace quen::test::x11
{
unsigned long frameworkRequests();
} // namespace quen::test::x11
