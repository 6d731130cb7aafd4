// Depth only: the shadow passes of rocks, hardware and meshes write nothing else.
void main()
{
}
