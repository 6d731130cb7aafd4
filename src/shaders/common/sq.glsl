// The square.
float sq(float x)
{
    return x * x;
}
