#pragma once
// Contact generation against the candidate meshes a collision list gathered. The
// list's mesh pass (KWCollisionList::CollideMeshes) runs here once the list has one;
// until then a list keeps only the contacts its candidates' animators put in it while
// they were gathered.
template <typename List>
inline void CollideListMeshes(List& list)
{
    if constexpr (requires { list.CollideMeshes(); }) list.CollideMeshes();
}
