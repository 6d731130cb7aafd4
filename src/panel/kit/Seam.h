#pragma once
// The pattern every desktop seam follows: one process-wide implementation in use, the system's
// until a test installs its own (setCurrent (nullptr) returns to the system's). Message thread.
namespace veldra::face
{
template <typename Interface>
class Seam
{
public:
    static Interface& current() { return installed() != nullptr ? *installed() : Interface::system(); }
    static void setCurrent (Interface* replacement) { installed() = replacement; }

private:
    static Interface*& installed()
    {
        static Interface* pointer = nullptr;
        return pointer;
    }
};
} // namespace veldra::face
