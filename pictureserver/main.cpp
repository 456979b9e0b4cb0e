// Imagora: the CGI picture server.
#include "pictureserver/Imagora.h"
#include "pictureserver/PictureTable.h"

int main() {
  imagora::StartPictureServerEngine();
  return imagora::RunImagora(imagora::CreatePictureTableSource);
}
