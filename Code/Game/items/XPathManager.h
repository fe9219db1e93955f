#pragma once
// Stand-in for the path manager (the trigger issue builds it): the game world creates
// its lists at start-up, builds the paths from a level's map and clears them when a
// level goes; each call is noted in the stand-in record.
class XPathManager {
public:
    void CreateLists();
    void Build();
    void Clear();

    int m_PathCount = 0;
};
