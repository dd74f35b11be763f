#include "app/Application.h"
#include "app/TForm1.h"

#include <exception>

int main(int argc, char** argv)
{
    Application app(argc, argv);
    try {
        TForm1 form;
        form.show();
        return app.exec();
    } catch (const std::exception& e) {
        Application::showErrorAndWait(QString::fromUtf8(e.what()));
    } catch (...) {
        Application::showErrorAndWait(QString());
    }
    return 1;
}
