/*
 * Sizes the block and leaves nothing waiting, so the first read renders.
 */
#include "audio/FixedBlockAdapter.h"

void FixedBlockAdapter::prepare (int numChannels, int blockSize)
{
    block.setSize (numChannels, blockSize);
    block.clear();
    waiting = 0;
}
