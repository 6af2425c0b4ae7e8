// run
// The example of README.md's "Where an error happened", as written there
// (keep the two in step), and what it says the types do.

use std::panic::Location;

#[derive(Debug, morvane::Error)]
pub enum RenderError {
    #[error("template error in {path:?} at {location}")]
    Template {
        path: Option<String>,
        #[from(others = default)]
        source: std::fmt::Error,
        location: &'static Location<'static>,
    },
}

fn render() -> Result<String, RenderError> {
    let page = build_page()?; // `path: None`, and this line in `location`
    Ok(page)
}

fn build_page() -> Result<String, std::fmt::Error> {
    Err(std::fmt::Error)
}

fn main() {
    let e = render().unwrap_err();
    let RenderError::Template { path, location, .. } = &e;
    assert_eq!((path, location.line(), location.column()), (&None, 19, 16));
    assert_eq!(e.to_string(), format!("template error in None at {}:19:16", file!()));
    // A report adds the source, and no location of its own.
    let report = morvane::Report::new(e).to_string();
    assert_eq!(
        report,
        format!(
            "template error in None at {}:19:16: an error occurred when formatting an argument",
            file!()
        )
    );
}
